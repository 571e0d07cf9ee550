// Compiled for 32-bit Windows with stdcall as the compiler's default (-mrtd, as MSVC's /Gz): the C
// functions must stay cdecl, as the DLL exports them, whatever the host's default. Compiling is
// the check.
#include "hl7xml_c.h"

namespace {

// The overload chosen depends on the calling convention in the pointer's type. The result and
// parameter types are deduced, so one template serves all the signatures below. The functions are
// never called and the parameter stays unnamed: only the type of the address counts.
template <typename Result, typename... Arguments>
constexpr bool IsCdecl(Result(__cdecl*)(Arguments...)) {
  return true;
}
// Without this overload a stdcall function would match nothing and stop the build with a lookup
// error instead of the group's message. The pair needs a target that tells the two conventions
// apart: 64-bit Windows ignores __stdcall, so both templates would have the same signature and
// clash.
template <typename Result, typename... Arguments>
constexpr bool IsCdecl(Result(__stdcall*)(Arguments...)) {
  return false;
}

// Under -mrtd a prototype with no convention of its own becomes stdcall. If hl7xml_free lost its
// __cdecl, the second operand would be false and the build would stop with "library functions".
static_assert(IsCdecl(&hl7xml_version) && IsCdecl(&hl7xml_free), "library functions");
static_assert(IsCdecl(&hl7xml_build_oru_r01) && IsCdecl(&hl7xml_build_ack) &&
                  IsCdecl(&hl7xml_build_qry_q02) && IsCdecl(&hl7xml_build_qck_q02) &&
                  IsCdecl(&hl7xml_build_dsr_q03),
              "ER7 builders");
static_assert(IsCdecl(&hl7xml_build_oru_r01_xml) && IsCdecl(&hl7xml_build_ack_xml) &&
                  IsCdecl(&hl7xml_build_qry_q02_xml) && IsCdecl(&hl7xml_build_qck_q02_xml) &&
                  IsCdecl(&hl7xml_build_dsr_q03_xml),
              "XML builders");
static_assert(IsCdecl(&hl7xml_message_type) && IsCdecl(&hl7xml_parse) &&
                  IsCdecl(&hl7xml_read_dsr_q03_xml) && IsCdecl(&hl7xml_read_oru_r01_xml) &&
                  IsCdecl(&hl7xml_read_ack) && IsCdecl(&hl7xml_read_qck_q02) &&
                  IsCdecl(&hl7xml_read_qck_q02_xml) && IsCdecl(&hl7xml_read_qry_q02) &&
                  IsCdecl(&hl7xml_read_qry_q02_xml),
              "readers");
static_assert(IsCdecl(&hl7xml_new_control_id) && IsCdecl(&hl7xml_build_oru_r01_with_header) &&
                  IsCdecl(&hl7xml_build_ack_with_header) &&
                  IsCdecl(&hl7xml_build_qry_q02_with_header) &&
                  IsCdecl(&hl7xml_build_qck_q02_with_header) &&
                  IsCdecl(&hl7xml_build_dsr_q03_with_header),
              "ER7 builders with header");
static_assert(IsCdecl(&hl7xml_convert) && IsCdecl(&hl7xml_convert_with_dictionary) &&
                  IsCdecl(&hl7xml_convert_with_report) && IsCdecl(&hl7xml_to_er7),
              "conversions");
static_assert(IsCdecl(&hl7xml_escape) && IsCdecl(&hl7xml_unescape), "escaping");
// The message names only the group, not the function at fault. A function added to the header is
// checked only once it is listed in one of these assertions.
static_assert(IsCdecl(&hl7xml_msg_parse) && IsCdecl(&hl7xml_msg_get) && IsCdecl(&hl7xml_msg_raw) &&
                  IsCdecl(&hl7xml_msg_count) && IsCdecl(&hl7xml_msg_set) &&
                  IsCdecl(&hl7xml_msg_set_raw) && IsCdecl(&hl7xml_msg_add_segment) &&
                  IsCdecl(&hl7xml_msg_remove_segment) && IsCdecl(&hl7xml_msg_encode) &&
                  IsCdecl(&hl7xml_msg_error) && IsCdecl(&hl7xml_msg_free),
              "messages by path");
static_assert(IsCdecl(&hl7xml_next_message), "messages of a file");
static_assert(IsCdecl(&hl7xml_field_fits) && IsCdecl(&hl7xml_check_sample) &&
                  IsCdecl(&hl7xml_parse_with_report) &&
                  IsCdecl(&hl7xml_read_dsr_q03_xml_with_report) &&
                  IsCdecl(&hl7xml_read_oru_r01_xml_with_report),
              "what a record cannot hold");

}  // namespace
