"""Compiles and runs every C++, C, C#, Pascal and Python example of README.md against the built
library, each from a folder without dictionary and with no variable set, as a new user would; the
C#, Pascal and Python ones with their binding from bindings/.

Usage: readme_test.py README LIBRARY_DIR CXX CC INCLUDE_DIR...
(mcs and mono, and fpc, are used when on PATH)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

README, LIBRARY_DIR, CXX, CC = sys.argv[1:5]
INCLUDES = [f"-I{d}" for d in sys.argv[5:]]

# The host's own transport, which the C++ examples call: what is sent is kept, answers are queued.
CPP_PRELUDE = r"""
#include <cstddef>
#include <deque>
#include <string>
#include <vector>
struct Connection {
  std::vector<std::string> sent;
  std::deque<std::string> answers;
  void Send(const char* bytes, std::size_t length) { sent.emplace_back(bytes, length); }
  std::string ReceiveFrame() {
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};
"""

# Each example called as a host would, on messages the library builds as the LIS would send them.
CPP_MAIN = r"""
#include <cstdio>
static int Fail(const char* what) { std::fprintf(stderr, "README example failed: %s\n", what); return 1; }
static std::string Built(const char* buffer) {
  std::string text(buffer);
  CHL7XML().HL7XMLDelete(const_cast<char*>(buffer));
  return text;
}
int main() {
  CHL7XML hl7;
  Connection lis;
  if (!SendResult(lis) || lis.sent.size() != 1) return Fail("SendResult");
  if (lis.sent[0].find("PID|1||||Doe\\S\\Jane|") == std::string::npos) return Fail("escaped name");
  char id[] = "20240611-0042", code[] = "AA", text[] = "";
  if (!ResultAccepted(Built(hl7.ACKmsgHL7("R01", id, code, text, 0)), id)) return Fail("ResultAccepted");
  _HL7SamInfo order{};
  std::snprintf(order.FillerOrderNo, sizeof order.FillerOrderNo, "%s", id);
  lis.answers.push_back(Built(hl7.QCK_Q02msgHL7("Q02", "Q-0001", "OK")));
  char sample[] = "20240611-0042";
  lis.answers.push_back(Built(hl7.DSR_Q03msgHL7(1, "OK", sample, order, "", "")));
  _HL7SamInfo read{};
  if (!QuerySample(lis, "20240611-0042", read) || std::string(read.FillerOrderNo) != id)
    return Fail("QuerySample");
  std::vector<std::string> values;
  if (!ResultValues(lis.sent[0], values) || values.empty()) return Fail("ResultValues");
  const std::string xml = ToXml(lis.sent[0]);
  if (xml.rfind("<ORU_R01 xmlns=\"urn:hl7-org:v2xml\">", 0) != 0) return Fail("ToXml");
  std::printf("README C++ examples passed\n");
  return 0;
}
"""

C_PRELUDE = r"""
#include <stddef.h>
static size_t sent_length;
static void transport_send(const char* message, size_t length) { (void)message; sent_length = length; }
"""

C_MAIN = r"""
#include <stdio.h>
int main(void) {
  size_t length;
  char code[3];
  char* ack = hl7xml_build_ack("R01", "20240611-0042", "AA", "", 0, &length);
  send_result();
  if (sent_length == 0 || ack == NULL || !read_ack(ack, code)) {
    fprintf(stderr, "README C example failed\n");
    return 1;
  }
  hl7xml_free(ack);
  printf("README C example passed\n");
  return 0;
}
"""

CSHARP_MAIN = r"""
static class Program {
  static int Main() {
    var lis = new Hl7XmlApi();
    byte[] message = Results.Message();
    if (message.Length < 3 || message[0] != 0x0b) return 1;
    if (!Results.Accepted(lis.BuildAck("R01", "20240611-0042", "AA", "", 0))) return 1;
    var order = new SampleInfo { FillerOrderNo = "20240611-0042" };
    if (Results.Order(lis.BuildDsrQ03(1, "OK", "20240611-0042", order, "", "")).FillerOrderNo !=
        "20240611-0042") return 1;
    System.Console.WriteLine("README C# example passed");
    return 0;
  }
}
"""

PASCAL_PROGRAM = r"""
program readme;
uses hl7xml;
%s
var
  Ack: RawByteString;
  Length: NativeUInt;
begin
  Ack := Hl7Take(hl7xml_build_ack('R01', '20240611-0042', 'AA', '', 0, @Length), Length);
  if (ResultMessage[1] <> #$0B) or not Accepted(Ack) then
    Halt(1);
  WriteLn('README Pascal example passed');
end.
"""

PYTHON_CHECK = r"""
assert received.FillerOrderNo == b"20240611-0042", "hl7xml_parse"
assert xml.startswith(b'<ORU_R01 xmlns="urn:hl7-org:v2xml">'), "hl7xml_convert found no dictionary"
print("README Python example passed")
"""


def blocks(language):
    text = open(README, encoding="utf-8").read()
    return re.findall(r"^```" + language + r"\n(.*?)^```", text, re.S | re.M)


def run(command, cwd, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    sys.stdout.write(result.stdout)
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        sys.exit(f"failed: {' '.join(command)}")


def main():
    work = tempfile.mkdtemp(prefix="readme-")
    try:
        empty = os.path.join(work, "empty")  # no dictionary here
        os.mkdir(empty)
        env = {k: v for k, v in os.environ.items() if k != "HL7XML_DICTIONARY_DIR"}
        env["LD_LIBRARY_PATH"] = LIBRARY_DIR
        link = [f"-L{LIBRARY_DIR}", "-lhl7xml", f"-Wl,-rpath,{LIBRARY_DIR}"]

        cpp = blocks("cpp")
        assert len(cpp) >= 4, "the README's C++ examples"
        source = os.path.join(work, "readme.cc")
        open(source, "w").write(CPP_PRELUDE + "\n".join(cpp) + CPP_MAIN)
        run([CXX, "-std=c++17", "-Wall", "-Wextra", "-Werror", *INCLUDES, source, "-o",
             os.path.join(work, "readme_cc"), *link], work)
        run([os.path.join(work, "readme_cc")], empty, env)

        c = blocks("c")
        assert len(c) == 1, "the README's C example"
        source = os.path.join(work, "readme.c")
        open(source, "w").write(C_PRELUDE + c[0] + C_MAIN)
        run([CC, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", *INCLUDES, source, "-o",
             os.path.join(work, "readme_c"), *link], work)
        run([os.path.join(work, "readme_c")], empty, env)

        bindings = os.path.join(os.path.dirname(os.path.abspath(README)), "bindings")
        python = blocks("python")
        assert len(python) == 1, "the README's Python example"
        script = os.path.join(work, "readme.py")
        open(script, "w").write(python[0] + PYTHON_CHECK)
        run([sys.executable, script], empty, dict(env, PYTHONPATH=os.path.join(bindings, "python")))

        csharp = blocks("csharp")
        assert len(csharp) == 1, "the README's C# example"
        if shutil.which("mcs") and shutil.which("mono"):
            source = os.path.join(work, "readme.cs")
            open(source, "w").write(csharp[0] + CSHARP_MAIN)
            program = os.path.join(work, "readme.exe")
            run(["mcs", "-nologo", "-out:" + program, source,
                 os.path.join(bindings, "dotnet", "Hl7Xml.cs")], work)
            shutil.copy(os.path.join(bindings, "dotnet", "hl7xml.dllmap.config"), program + ".config")
            run(["mono", program], empty, env)
        else:
            print("README C# example: mcs or mono missing, not run")

        pascal = blocks("pascal")
        assert len(pascal) == 1, "the README's Pascal example"
        if shutil.which("fpc"):
            source = os.path.join(work, "readme.dpr")
            open(source, "w").write(PASCAL_PROGRAM % pascal[0])
            run(["fpc", "-Mdelphi", "-l-", "-v0e", f"-Fu{os.path.join(bindings, 'delphi')}",
                 f"-FU{work}", f"-FE{work}", f"-Fl{LIBRARY_DIR}", source], work)
            run([os.path.join(work, "readme")], empty, env)
        else:
            print("README Pascal example: fpc missing, not run")
    finally:
        shutil.rmtree(work)


main()
