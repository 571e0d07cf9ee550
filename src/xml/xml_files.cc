// CHL7XML's inspection of XML files: the demonstration document, the tree dump and the printout.
#include <tinyxml.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "HL7XML.h"
#include "core/empty_on_failure.h"
#include "core/xml_parse.h"
#include "core/xml_walk.h"
#include "xml/xml_tree.h"

namespace hl7xml {
namespace {

constexpr char kJoint = '|';

// Prints one element of the tree at its level ("[3]" for a field) and, when it is a leaf,
// appends its value and a bar to the joined text.
void DumpElement(const TiXmlElement& element, int level, std::string& joined) {
  const std::string value = FirstChildValue(element);
  std::printf("%s%s %s[%d]\n", std::string(level - 2, '\t').c_str(), element.Value(), value.c_str(),
              level);
  if (!HasChildElement(element) || level == 5) {
    joined += value;
    joined += kJoint;
    return;
  }
  for (const TiXmlElement& child : ChildElements(element)) DumpElement(child, level + 1, joined);
}

// The root and its segments as "name[level]" lines, their fields, components and subcomponents
// below them; then every segment as one line of its name and leaf values, each followed by "|".
bool DumpFile(const char* fileName) {
  TiXmlDocument document;
  if (!LoadReceived(fileName, document)) return false;
  const TiXmlElement* root = document.FirstChildElement();
  if (root == nullptr) return false;
  std::printf("%s[1]\n", root->Value());
  std::string joined;
  for (const TiXmlElement& segment : ChildElements(*root)) {
    std::printf("%s[2]\n", segment.Value());
    joined += segment.ValueStr();
    joined += kJoint;
    for (const TiXmlElement& field : ChildElements(segment)) DumpElement(field, 3, joined);
    joined += '\r';
  }
  joined += '\n';
  std::fflush(stdout);
  std::cout << joined << '\n' << std::flush;
  return true;
}

}  // namespace
}  // namespace hl7xml

using hl7xml::EmptyOnFailure;

bool CHL7XML::readXML(char* fileName) {
  return EmptyOnFailure<bool>([&] { return hl7xml::DumpFile(fileName); });
}

// One segment of every kind, the sample ones from an empty record; a file that cannot be
// written is not reported.
bool CHL7XML::writeXML(char* fileName) {
  EmptyOnFailure<void>([&] {
    if (fileName == nullptr) return;
    const _HL7SamInfo empty{};
    char sampleId[] = "80809090";
    char continuation[] = "1";
    char lineText[] = "12";
    TiXmlDocument document(fileName);
    TiXmlElement* root = document.LinkEndChild(new TiXmlElement("QRY_Q02"))->ToElement();
    MSHSegXML(root, "QRY", "Q02");
    PIDSegXML(root, empty, 1);
    OBXSegXML(root, empty, 2);
    MSASegXML(root);
    ERRSegXML(root);
    QRDSegXML(root, 1, sampleId);
    QRFSegXML(root, "20120101000000", "20120101150000");
    QAKSegXML(root, "OK");
    DSCSegXML(root, continuation);
    DSPSegXMLSAM(root, 1, lineText);
    OBRSAMSegXML(root, empty, 1);
    OBRSTDSegXML(root);
    OBRQCSegXML(root);
    document.SaveFile();
  });
  return true;
}

bool CHL7XML::PrintXML(char* fileName) {
  return EmptyOnFailure<bool>([&] {
    const std::unique_ptr<TiXmlDocument> document(new (std::nothrow) TiXmlDocument);
    if (document == nullptr) return false;
    hl7xml::LoadReceived(fileName, *document);
    document->Print();
    return true;
  });
}
