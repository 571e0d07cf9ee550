/* Prints where hl7xml_c.h lays out every field of the two records ("Type.Field offset size"),
 * for check_layout.py to compare with the VB Types of hl7xml.bas. */
#include <stddef.h>
#include <stdio.h>

#include "hl7xml_c.h"

/* The member's name serves twice: as text for the printed line and as the operand of offsetof and
   sizeof, so a wrong name does not compile. The null pointer is never followed, because sizeof
   does not evaluate its operand. The casts match %u, since size_t may be wider than unsigned. */
#define FIELD(vb_type, c_type, field)                                                \
  printf("%s.%s %u %u\n", vb_type, #field, (unsigned)offsetof(struct c_type, field), \
         (unsigned)sizeof(((struct c_type*)0)->field))

/* The numbers hold for the target this is built for, as padding and pointer sizes differ between
   targets. The list is kept by hand: a member added to a struct needs its own FIELD line here. */
int main(void) {
  printf("Hl7XmlItem %u\n", (unsigned)sizeof(struct hl7xml_item));
  FIELD("Hl7XmlItem", hl7xml_item, ItemCode);
  FIELD("Hl7XmlItem", hl7xml_item, ItemName);
  FIELD("Hl7XmlItem", hl7xml_item, AccessChecks);
  FIELD("Hl7XmlItem", hl7xml_item, ResultValue);
  FIELD("Hl7XmlItem", hl7xml_item, Units);
  FIELD("Hl7XmlItem", hl7xml_item, ReferenceRange);
  printf("Hl7XmlSample %u\n", (unsigned)sizeof(struct hl7xml_sample));
  FIELD("Hl7XmlSample", hl7xml_sample, FillerOrderNo);
  FIELD("Hl7XmlSample", hl7xml_sample, PlacerOrderNo);
  FIELD("Hl7XmlSample", hl7xml_sample, SpecimenSource);
  FIELD("Hl7XmlSample", hl7xml_sample, PatientName);
  FIELD("Hl7XmlSample", hl7xml_sample, Sex);
  FIELD("Hl7XmlSample", hl7xml_sample, BirthDate);
  FIELD("Hl7XmlSample", hl7xml_sample, CountyCode);
  FIELD("Hl7XmlSample", hl7xml_sample, PatientIdExternal);
  FIELD("Hl7XmlSample", hl7xml_sample, PatientIdInternal);
  FIELD("Hl7XmlSample", hl7xml_sample, AlternatePatientId);
  FIELD("Hl7XmlSample", hl7xml_sample, CallbackPhone);
  FIELD("Hl7XmlSample", hl7xml_sample, OrderingProvider);
  FIELD("Hl7XmlSample", hl7xml_sample, ResponsibleObserver);
  FIELD("Hl7XmlSample", hl7xml_sample, ClinicalInfo);
  FIELD("Hl7XmlSample", hl7xml_sample, ItemCount);
  FIELD("Hl7XmlSample", hl7xml_sample, Items);
  FIELD("Hl7XmlSample", hl7xml_sample, ObservationTime);
  FIELD("Hl7XmlSample", hl7xml_sample, Priority);
  return 0;
}
