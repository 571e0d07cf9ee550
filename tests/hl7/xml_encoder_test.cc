// The general XML-to-ER7 encoder: segments, places, repetitions, groups, delimiters and escaping
// for both XML forms the library writes, and every refusal with its reason.
#include "hl7/xml_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hl7 {
namespace {

// The encoder takes its delimiters from the first MSH, so this one sets the usual five for each
// document built on it: the bar from MSH.1 and the four encoding characters from MSH.2. In the XML
// the ampersand has to be written as an entity. MSH.9 holds two components, which makes even the
// header alone exercise a gap and a component separator.
const std::string kHeader =
    "<MSH><MSH.1>|</MSH.1><MSH.2>^~\\&amp;</MSH.2><MSH.9><MSG.1>ORU</MSG.1><MSG.2>R01</MSG.2>"
    "</MSH.9></MSH>";
// The ER7 form of kHeader. MSH-1 is the separator right after the segment name and MSH-2 follows
// it directly, so the seven bars after MSH-2 lead to field 2 + 7 = 9. It is a std::string so that
// rows can append literals to it with +.
const std::string kHeaderLine = "MSH|^~\\&|||||||ORU^R01\r";

// Wraps segments in an ORU_R01 root behind kHeader. The argument goes in verbatim, without
// escaping or checking, which lets the refusal rows pass broken XML through it; a caller that
// wants a literal ampersand or angle bracket must write the entity.
std::string Oru(const std::string& segments) {
  // The header has to come before the segments: the first MSH in document order gives the
  // delimiters, so a row that passes its own segments is still encoded with those of kHeader.
  return "<ORU_R01 xmlns=\"urn:hl7-org:v2xml\">" + kHeader + segments + "</ORU_R01>";
}

TEST(XmlEncoder, PlacesEveryValueByTheNumberOfItsName) {
  struct Row {
    const char* what;
    std::string xml;
    std::string er7;
  } rows[] = {
      {"header alone", Oru(""), kHeaderLine},
      {"components by number, subcomponents too (CX.4 stays CX.4)",
       Oru("<PID><PID.3><CX.1>abc123</CX.1><CX.4><HD.1>WDL</HD.1><HD.2>52D0391886</HD.2>"
           "<HD.3>CLIA</HD.3></CX.4><CX.5>PI</CX.5></PID.3></PID>"),
       kHeaderLine + "PID|||abc123^^^WDL&52D0391886&CLIA^PI\r"},
      {"fields and components in any order",
       Oru("<PID><PID.5><XPN.2>Ana</XPN.2><XPN.1><FN.1>Doe</FN.1></XPN.1></PID.5>"
           "<PID.1>1</PID.1></PID>"),
       kHeaderLine + "PID|1||||Doe^Ana\r"},
      {"repetitions joined, an empty one kept",
       Oru("<PID><PID.3><CX.1>A</CX.1></PID.3><PID.3/><PID.3><CX.1>B</CX.1><CX.5>MR</CX.5>"
           "</PID.3></PID>"),
       kHeaderLine + "PID|||A~~B^^^^MR\r"},
      {"any segment, generic fields, a segment without fields",
       Oru("<NTE><NTE.3>note</NTE.3></NTE><ZLR><ZLR.1><ZLR.1.1>a</ZLR.1.1><ZLR.1.3>c</ZLR.1.3>"
           "</ZLR.1><ZLR.2>42</ZLR.2></ZLR><DSC/>"),
       kHeaderLine + "NTE|||note\rZLR|a^^c|42\rDSC\r"},
      {"groups descended into",
       Oru("<ORU_R01.PATIENT_RESULT><ORU_R01.PATIENT><PID><PID.1>1</PID.1></PID>"
           "</ORU_R01.PATIENT><ORU_R01.ORDER_OBSERVATION><OBR><OBR.1>1</OBR.1></OBR>"
           "</ORU_R01.ORDER_OBSERVATION></ORU_R01.PATIENT_RESULT>"),
       kHeaderLine + "PID|1\rOBR|1\r"},
      {"namespace prefix, no namespace",
       "<v2:ACK xmlns:v2=\"urn:hl7-org:v2xml\"><v2:MSH><v2:MSH.10>C1</v2:MSH.10></v2:MSH>"
       "<v2:MSA><v2:MSA.1>AA</v2:MSA.1></v2:MSA></v2:ACK>",
       "MSH|^~\\&||||||||C1\rMSA|AA\r"},
      {"decoded text escaped", Oru("<OBX><OBX.5>A|B^C~D&amp;E\\F</OBX.5></OBX>"),
       kHeaderLine + "OBX|||||A\\F\\B\\S\\C\\R\\D\\T\\E\\E\\F\r"},
      {"escape sequences already in the text kept",
       Oru("<OBR><OBR.3><EI.1>A\\F\\B</EI.1></OBR.3><OBR.13>x\\.br\\y\\X0D0A\\z\\H\\w\\N\\"
           "</OBR.13><OBR.14>\\Zabc\\ \\.sp2\\ \\.in-4\\ \\C2842\\ \\M24241B\\ \\P\\</OBR.14>"
           "</OBR>"),
       kHeaderLine +
           "OBR|||A\\F\\B||||||||||x\\.br\\y\\X0D0A\\z\\H\\w\\N\\|\\Zabc\\ \\.sp2\\ \\.in-4\\ "
           "\\C2842\\ \\M24241B\\ \\P\\\r"},
      {"a backslash that starts no escape",
       Oru("<NTE><NTE.3>C:\\dir\\x \\X1\\ \\.zz\\ end\\</NTE.3></NTE>"),
       kHeaderLine + "NTE|||C:\\E\\dir\\E\\x \\E\\X1\\E\\ \\E\\.zz\\E\\ end\\E\\\r"},
      {"a line break as \\.br\\, other control bytes as hex, blanks verbatim",
       Oru("<NTE><NTE.3>  two  blanks&#13;&#x0A;\ttab </NTE.3></NTE>"),
       kHeaderLine + "NTE|||  two  blanks\\.br\\\\X0A\\\\X09\\tab \r"},
      {"the document's delimiters",
       "<M><MSH><MSH.1>#</MSH.1><MSH.2>$%*@</MSH.2><MSH.3><HD.1>a|b^c</HD.1><HD.2>d$e</HD.2>"
       "</MSH.3></MSH><PID><PID.3>x#y*z@</PID.3><PID.3>2</PID.3></PID></M>",
       "MSH#$%*@#a|b^c$d*S*e\r"
       "PID###x*F*y*E*z*T*%2\r"},
      {"a truncation character kept in MSH-2",
       "<M><MSH><MSH.2>^~\\&amp;#</MSH.2><MSH.3><HD.1>a#b</HD.1></MSH.3></MSH></M>",
       "MSH|^~\\&#|a#b\r"},
      {"no MSH: default delimiters; batch headers like MSH",
       "<B><FHS><FHS.1>|</FHS.1><FHS.2>^~\\&amp;</FHS.2><FHS.3>F</FHS.3></FHS><BHS><BHS.3>B</BHS.3>"
       "</BHS></B>",
       "FHS|^~\\&|F\rBHS|^~\\&|B\r"},
      {"the builders' form: framed, declaration, comments, white space, null",
       "\x0b<?xml version=\"1.0\"?><!-- c --><QCK_Q02>\n  <QAK><QAK.1>SR</QAK.1><!-- c -->"
       "<QAK.2>null</QAK.2></QAK>\n</QCK_Q02>\r\x1c\r",
       "QAK|SR|null\r"},
      {"header fields out of order, its delimiters last",
       "<M><MSH><MSH.10>C1</MSH.10><MSH.3><HD.1>A</HD.1></MSH.3><MSH.1>#</MSH.1><MSH.2>$%*@</MSH.2>"
       "</MSH><PID><PID.1>a#b</PID.1></PID></M>",
       "MSH#$%*@#A#######C1\rPID#a*F*b\r"},
      {"repetitions out of order keep the order they came in",
       Oru("<PID><PID.3>A</PID.3><PID.1>1</PID.1><PID.3>B</PID.3><PID.2/><PID.3>C</PID.3></PID>"),
       kHeaderLine + "PID|1||A~B~C\r"},
      {"components out of order inside fields in order",
       Oru("<PID><PID.5><XPN.3>c</XPN.3><XPN.1><FN.2>f2</FN.2><FN.1>f1</FN.1></XPN.1></PID.5>"
           "<PID.6>x</PID.6></PID>"),
       kHeaderLine + "PID|||||f1&f2^^c|x\r"},
      {"a text in pieces joined before it is escaped",
       Oru("<NTE><NTE.3>a\\<![CDATA[F\\]]>b<!-- c -->&#x7C;<?p?>\\X0<![CDATA[D]]>\\</NTE.3></NTE>"),
       kHeaderLine + "NTE|||a\\F\\b\\F\\\\X0D\\\r"},
      {"white space and references beside fields, texts in pieces inside them",
       Oru("<NTE>&#32;<NTE.3>x&amp;y</NTE.3>&#x0A;<NTE.4><![CDATA[z]]>&lt;</NTE.4></NTE>"),
       kHeaderLine + "NTE|||x\\T\\y|z<\r"},
      {"references to NUL, to a surrogate and to the last code point",
       Oru("<NTE><NTE.3>&#0;&#xD800;&#x10FFFF;</NTE.3></NTE>"),
       kHeaderLine + "NTE|||\\X00\\\xed\xa0\x80\xf4\x8f\xbf\xbf\r"},
      {"a group without elements, a segment without fields, prefixes",
       Oru("<G.A/><p:G.B><ZZZ/></p:G.B><v2:PID xmlns:v2=\"u\"><v2:PID.2>x</v2:PID.2></v2:PID>"),
       kHeaderLine + "ZZZ\rPID||x\r"},
      {"the first MSH in document order gives the delimiters",
       "<M><G.A><G.B><MSH><MSH.1>!</MSH.1></MSH></G.B></G.A><MSH><MSH.1>#</MSH.1></MSH>"
       "<PID><PID.1>a!b#c|</PID.1></PID></M>",
       "MSH!^~\\&\rMSH!^~\\&\rPID!a\\F\\b#c|\r"},
      {"header fields 1 and 2 in any order, a batch header's own skipped",
       "<M><MSH><MSH.2>^~\\&amp;</MSH.2><MSH.1>|</MSH.1><MSH.3>a</MSH.3><MSH.1>|</MSH.1></MSH>"
       "<BHS><BHS.2>x</BHS.2><BHS.1>y</BHS.1></BHS></M>",
       "MSH|^~\\&|a\rBHS|^~\\&\r"},
      {"a place after a long gap, written before a lower one",
       Oru("<PID><PID.999>z</PID.999><PID.2>y</PID.2></PID>"),
       kHeaderLine + "PID||y" + std::string(997, '|') + "z\r"},
      {"CDATA and character references",
       Oru("<NTE><NTE.3><![CDATA[<b>&amp;]]>&#233;&lt;</NTE.3></NTE>"),
       kHeaderLine + "NTE|||<b>\\T\\amp;\xc3\xa9<\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string er7 = "left over", error;
    EXPECT_TRUE(encodeER7(row.xml, er7, error)) << error;
    EXPECT_EQ(er7, row.er7);
    EXPECT_EQ(error, "");
  }
}

TEST(XmlEncoder, RefusesWhatItCannotWriteWhole) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<PID>";
  struct Row {
    std::string xml;
    std::string error;
  } rows[] = {
      {"", "line 1, column 1: no document element"},
      {"MSH|^~\\&|", "line 1, column 1: no document element"},
      {"<R><PID><PID.1>1</PID.1>", "line 1, column 25: the document ends inside <PID>"},
      {"<R>\n<PID><PID.1>1</PID.2></PID></R>",
       "line 2, column 14: </PID.2> where </PID.1> belongs"},
      {Oru("") + "<R/>", "text after the document element"},
      {"<!DOCTYPE R [<!ENTITY x \"y\">]><R/>", "a document type declaration is not read"},
      {Oru("<NTE><NTE.3>a & b</NTE.3></NTE>"), "\"&\" that starts no entity"},
      {Oru("<NTE><NTE.3>&nbsp;</NTE.3></NTE>"), "unknown entity &nbsp;"},
      {Oru("<NTE><NTE.3>&#xZZ;</NTE.3></NTE>"), "a malformed character reference"},
      {std::string("<R>\0</R>", 8), "line 1, column 4: a NUL byte"},
      {"<R a=\"1\"b=\"2\"/>", "\">\" or an attribute expected in <R>"},
      {"<R a=\"<\"/>", "\"<\" inside an attribute value"},
      {deep, "elements nested deeper than 256"},
      {std::string((16 << 20) + 1, ' '), "the document is longer than 16 MiB"},
      {"<R/>", "the document holds no segment element"},
      {Oru("<PID.3>1</PID.3>"), "<PID.3> stands outside a segment element"},
      {Oru("<PID><name>x</name></PID>"), "<name> in <PID> ends in no place number from 1 to 999"},
      {Oru("<PID><PID.1000>x</PID.1000></PID>"), "<PID.1000> in <PID> ends in no place number"},
      {Oru("<PID><PID.3><CX.1>a</CX.1><CX.1>b</CX.1></PID.3></PID>"),
       "<PID.3> holds two elements of one place"},
      {Oru("<PID><PID.3><CX.4><HD.1><X.1>a</X.1></HD.1></CX.4></PID.3></PID>"),
       "<HD.1> is a subcomponent holding elements"},
      {Oru("<PID><PID.3>a<CX.1>b</CX.1></PID.3></PID>"),
       "text directly in <PID.3>, where only elements have a place"},
      {Oru("<PID>lost<PID.1>1</PID.1></PID>"), "text directly in <PID>"},
      {Oru("<PID><PID.3><CX.2>a</CX.2><CX.1><HD.1><X.1>q</X.1></HD.1></CX.1><name/></PID.3></PID>"),
       "<HD.1> is a subcomponent holding elements"},
      {Oru("<PID><PID.3><CX.2><HD.1><X.1>q</X.1></HD.1></CX.2><name/><CX.1>a</CX.1></PID.3></PID>"),
       "<HD.1> is a subcomponent holding elements"},
      {Oru("<PID><PID.3><CX.2>a</CX.2><CX.1>b</CX.1><CX.1>c</CX.1></PID.3></PID>"),
       "<PID.3> holds two elements of one place"},
      {Oru("<PID><PID.3>t<CX.1>b</CX.1><CX.1>c</CX.1></PID.3></PID>"),
       "<PID.3> holds two elements of one place"},
      {Oru("<PID><PID.1>1</PID.1>&#65;</PID>"), "text directly in <PID>"},
      {Oru("<p:/>"), "a segment element without a name"},
      {"<R><MSH><MSH.1>||</MSH.1></MSH></R>", "MSH.1 holds more than the field separator"},
      {"<R><MSH><MSH.2>^~\\</MSH.2></MSH></R>", "MSH.2 must hold four encoding characters"},
      {"<R><MSH><MSH.2>^~\\^</MSH.2></MSH></R>", "do not give five distinct delimiters"},
      {"<R><MSH><MSH.1>A</MSH.1></MSH></R>", "do not give five distinct delimiters"},
      {"<R><MSH><MSH.2>^~\\\xd0\x98</MSH.2></MSH></R>",
       "MSH.2 holds the byte 0xD0, which is no delimiter"},
      {"<R><MSH><MSH.2>^\\&amp;\xd0\x98</MSH.2></MSH></R>",
       "MSH.2 holds the byte 0xD0, which is no delimiter"},
      {"<R><MSH><MSH.2><X.1>^</X.1></MSH.2></MSH></R>",
       "MSH.2 holds elements instead of delimiters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    std::string er7 = "left over", error;
    EXPECT_FALSE(encodeER7(row.xml, er7, error));
    EXPECT_EQ(er7, "");
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace hl7
