"""Draws a sequence diagram of two parties as SVG from a small text file (see exchange.txt).

python3 render_sequence.py SOURCE.txt OUT.svg [--check]: writes OUT.svg, or with --check fails
when OUT.svg is not what SOURCE.txt draws. Python's standard library only."""
import sys
from xml.sax.saxutils import escape

WIDTH = 960
LEFT_X, RIGHT_X = 150, WIDTH - 150
ROW = 78          # an arrow, its name above and up to two lines of bytes below
SECTION = 40
TOP = 90
LINE_LIMIT = 112  # characters of frame bytes on one line under an arrow


def parse(text):
    parties, steps = {}, []
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith(("-> ", "<- ")):
            message, _, data = line[3:].partition("|")
            steps.append(("arrow", line[:2], message.strip(), data.strip()))
            continue
        key, _, value = line.partition(":")
        if key in ("left", "right"):
            parties[key] = value.strip()
        elif key in ("section", "note"):
            steps.append((key, value.strip()))
        else:
            raise SystemExit(f"not understood: {line}")
    return parties, steps


def byte_lines(data):
    """The bytes on one line, or on two cut after the segment end nearest the middle."""
    if len(data) <= LINE_LIMIT:
        return [data]
    ends = [i + 4 for i in range(len(data)) if data.startswith("<CR>", i)]
    cut = min(ends, key=lambda end: abs(end - len(data) // 2), default=len(data) // 2)
    return [data[:cut], data[cut:]]


def render(parties, steps):
    height = TOP + sum(ROW if s[0] == "arrow" else SECTION for s in steps) + 30
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{height}" '
           f'viewBox="0 0 {WIDTH} {height}" font-family="sans-serif" font-size="14">',
           '<defs><marker id="head" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="8" '
           'markerHeight="8" orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" '
           'fill="#234"/></marker></defs>',
           f'<rect width="{WIDTH}" height="{height}" fill="#fff"/>']
    for x, name in ((LEFT_X, parties["left"]), (RIGHT_X, parties["right"])):
        out.append(f'<rect x="{x - 120}" y="16" width="240" height="36" rx="6" fill="#e8eef6" '
                   f'stroke="#234"/>')
        out.append(f'<text x="{x}" y="39" text-anchor="middle" font-weight="bold">'
                   f'{escape(name)}</text>')
        out.append(f'<line x1="{x}" y1="52" x2="{x}" y2="{height - 20}" stroke="#89a" '
                   f'stroke-dasharray="5,4"/>')
    y = TOP
    for step in steps:
        if step[0] == "section":
            out.append(f'<text x="{WIDTH // 2}" y="{y + 22}" text-anchor="middle" '
                       f'font-style="italic" fill="#456">{escape(step[1])}</text>')
            y += SECTION
        elif step[0] == "note":
            out.append(f'<text x="{WIDTH // 2}" y="{y + 22}" text-anchor="middle" '
                       f'font-size="12" fill="#456">{escape(step[1])}</text>')
            y += SECTION
        else:
            _, direction, message, data = step
            start, end = (LEFT_X, RIGHT_X) if direction == "->" else (RIGHT_X, LEFT_X)
            arrow_y = y + 24
            out.append(f'<line x1="{start}" y1="{arrow_y}" x2="{end}" y2="{arrow_y}" '
                       f'stroke="#234" stroke-width="2" marker-end="url(#head)"/>')
            out.append(f'<text x="{WIDTH // 2}" y="{arrow_y - 7}" text-anchor="middle" '
                       f'font-weight="bold">{escape(message)}</text>')
            for number, line in enumerate(byte_lines(data)):
                out.append(f'<text x="{WIDTH // 2}" y="{arrow_y + 18 + 14 * number}" '
                           f'text-anchor="middle" font-family="monospace" font-size="10.5" '
                           f'fill="#333">{escape(line)}</text>')
            y += ROW
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(source, target, *options):
    with open(source, encoding="utf-8") as f:
        svg = render(*parse(f.read()))
    if "--check" in options:
        with open(target, encoding="utf-8") as f:
            if f.read() != svg:
                raise SystemExit(f"{target} is not what {source} draws: run "
                                 f"python3 {sys.argv[0]} {source} {target}")
        return
    with open(target, "w", encoding="utf-8") as f:
        f.write(svg)


if __name__ == "__main__":
    main(*sys.argv[1:])
