"""python3 check_layout.py hl7xml.bas LAYOUT_PROGRAM: fails unless the VB Types Hl7XmlItem and
Hl7XmlSample, as VB hands them to a Declare function (each fixed-length String as that many ANSI
bytes, a Long aligned to 4, the Type padded to its alignment), lay out every field at the offset
and width that hl7xml_c.h gives, as the layout program prints them."""
import re
import subprocess
import sys

SIZES = {"Long": (4, 4), "Integer": (2, 2), "Byte": (1, 1)}


def vb_types(text):
    """{type: [(field, element size, count, alignment)]} of every Type in the module."""
    types = {}
    for name, body in re.findall(r"^Public Type (\w+)\n(.*?)^End Type", text, re.M | re.S):
        fields = []
        for line in body.splitlines():
            m = re.match(r"\s*(\w+)(?:\((\d+) To (\d+)\))? As (String \* (\d+)|\w+)\s*$", line)
            if not m:
                continue
            field, first, last, kind, width = m.groups()
            count = int(last) - int(first) + 1 if first else 1
            if width:
                size, align = int(width), 1
            elif kind in SIZES:
                size, align = SIZES[kind]
            elif kind in types:
                size, align = layout(types, kind)[1:]
            else:
                size, align = 4, 4  # a variable-length String: a pointer on 32-bit Windows
            fields.append((field, size, count, align))
        types[name] = fields
    return types


def layout(types, name):
    """({field: (offset, size)}, size, alignment) of one Type."""
    offsets, offset, alignment = {}, 0, 1
    for field, size, count, align in types[name]:
        offset = (offset + align - 1) // align * align
        offsets[field] = (offset, size * count)
        offset += size * count
        alignment = max(alignment, align)
    return offsets, (offset + alignment - 1) // alignment * alignment, alignment


def main(bas, program):
    text = open(bas, encoding="latin-1").read().replace("\r\n", "\n")
    types = vb_types(text)
    problems = []
    for line in subprocess.run([program], check=True, capture_output=True, text=True).stdout.split("\n"):
        parts = line.split()
        if len(parts) == 2:
            name, size = parts[0], int(parts[1])
            if name not in types:
                problems.append(f"no Type {name}")
            elif layout(types, name)[1] != size:
                problems.append(f"{name}: {layout(types, name)[1]} bytes, C has {size}")
        elif len(parts) == 3:
            name, field = parts[0].split(".")
            expected = (int(parts[1]), int(parts[2]))
            actual = layout(types, name)[0].get(field) if name in types else None
            if actual != expected:
                problems.append(f"{name}.{field}: {actual}, C has {expected} (offset, size)")
    if problems:
        sys.exit("hl7xml.bas differs from hl7xml_c.h:\n  " + "\n  ".join(problems))
    print("the VB Types are laid out as the C records")


if __name__ == "__main__":
    main(*sys.argv[1:])
