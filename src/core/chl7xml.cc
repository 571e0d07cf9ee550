// CHL7XML's special members and the release of result buffers.
#include "HL7XML.h"
#include "core/platform.h"

CHL7XML::CHL7XML() = default;

CHL7XML::~CHL7XML() = default;

CHL7XML& CHL7XML::operator=(const CHL7XML&) { return *this; }

void CHL7XML::HL7XMLDelete(char* buffer) { hl7xml::FreeHeapBlock(buffer); }

void CHL7XML::GetSamResult(char*) {}

void CHL7XML::GetQCResult(char*) {}

void CHL7XML::GetCalibResult(char*) {}
