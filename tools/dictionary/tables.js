'use strict';
// The HL7 tables that validation checks values against, transcribed from the public HL7 tables:
// HL7 Terminology (THO), http://terminology.hl7.org/CodeSystem/v2-NNNN, whose table pages give
// the version each value came in ("added v2.2"); a value without a version is in every version.
// kind: "HL7" tables are HL7's own (a value outside is an error); "User" tables are site-defined,
// HL7 only suggests values (a value outside is a warning).

const SOURCE = 'HL7 Terminology (THO), http://terminology.hl7.org/CodeSystem/v2-';

const TABLES = [
  {
    number: '0001', kind: 'User', name: 'administrative sex',
    values: [
      ['F', 'Female'], ['M', 'Male'], ['O', 'Other'], ['U', 'Unknown'],
      ['A', 'Ambiguous', '2.4'], ['N', 'Not applicable', '2.4'],
    ],
  },
  {
    number: '0008', kind: 'HL7', name: 'acknowledgment code',
    values: [
      ['AA', 'Original mode: Application Accept - Enhanced mode: Application acknowledgment: Accept'],
      ['AE', 'Original mode: Application Error - Enhanced mode: Application acknowledgment: Error'],
      ['AR', 'Original mode: Application Reject - Enhanced mode: Application acknowledgment: Reject'],
      ['CA', 'Enhanced mode: Accept acknowledgment: Commit Accept', '2.2'],
      ['CE', 'Enhanced mode: Accept acknowledgment: Commit Error', '2.2'],
      ['CR', 'Enhanced mode: Accept acknowledgment: Commit Reject', '2.2'],
    ],
  },
  {
    number: '0076', kind: 'HL7', name: 'message type',
    values: [
      ['ACK', 'General acknowledgment message'], ['ADR', 'ADT response'], ['ADT', 'ADT message'],
      ['BAR', 'Add/change billing account'], ['DFT', 'Detail financial transaction'],
      ['DSR', 'Display response'], ['MCF', 'Delayed acknowledgment'], ['ORF', 'Query for results of observation'],
      ['ORM', 'Pharmacy/treatment order message'], ['ORR', 'General order response message response to any ORM'],
      ['ORU', 'Unsolicited transmission of an observation message'], ['QRY', 'Query, original mode'],
      ['UDM', 'Unsolicited display update message'],
      ['ARD', 'Ancillary RPT (display)', '2.2'], ['CNQ', 'Cancel query', '2.2'], ['DSR', 'Display response', '2.2'],
      ['EDR', 'Enhanced display response', '2.2'], ['EQQ', 'Embedded query language query', '2.2'],
      ['ERP', 'Event replay response', '2.2'], ['MFD', 'Master files delayed application acknowledgment', '2.2'],
      ['MFK', 'Master files application acknowledgment', '2.2'], ['MFN', 'Master files notification', '2.2'],
      ['MFQ', 'Master files query', '2.2'], ['MFR', 'Master files response', '2.2'],
      ['RAR', 'Pharmacy/treatment administration information', '2.2'],
      ['RAS', 'Pharmacy/treatment administration message', '2.2'], ['RDE', 'Pharmacy/treatment encoded order message', '2.2'],
      ['RDR', 'Pharmacy/treatment dispense information', '2.2'], ['RDS', 'Pharmacy/treatment dispense message', '2.2'],
      ['RER', 'Pharmacy/treatment encoded order information', '2.2'], ['RGR', 'Pharmacy/treatment dose information', '2.2'],
      ['RGV', 'Pharmacy/treatment give message', '2.2'], ['ROR', 'Pharmacy/treatment order response', '2.2'],
      ['RRA', 'Pharmacy/treatment administration acknowledgment', '2.2'],
      ['RRD', 'Pharmacy/treatment dispense acknowledgment', '2.2'],
      ['RRE', 'Pharmacy/treatment encoded order acknowledgment', '2.2'],
      ['RRG', 'Pharmacy/treatment give acknowledgment', '2.2'], ['SPQ', 'Stored procedure request', '2.2'],
      ['SQM', 'Schedule query message', '2.2'], ['SQR', 'Schedule query response', '2.2'],
      ['SRM', 'Schedule request message', '2.2'], ['SRR', 'Scheduled request response', '2.2'],
      ['SIU', 'Schedule information unsolicited', '2.2'], ['TBR', 'Tabular response', '2.2'],
      ['VQQ', 'Virtual table query', '2.2'],
      ['CRM', 'Clinical study registration message', '2.3'], ['CSU', 'Unsolicited study data message', '2.3'],
      ['MDM', 'Medical document management', '2.3'], ['NMD', 'Application management data message', '2.3'],
      ['NMQ', 'Application management query message', '2.3'], ['NMR', 'Application management response message', '2.3'],
      ['OMD', 'Dietary order', '2.3'], ['OMN', 'Non-stock requisition order message', '2.3'],
      ['OMS', 'Stock requisition order message', '2.3'], ['ORD', 'Dietary order acknowledgment message', '2.3'],
      ['ORN', 'Non-stock requisition acknowledgment message', '2.3'],
      ['ORS', 'Stock requisition acknowledgment message', '2.3'], ['OSQ', 'Query response for order status', '2.3'],
      ['OSR', 'Query response for order status', '2.3'], ['PEX', 'Product experience message', '2.3'],
      ['PGL', 'Patient goal message', '2.3'], ['PIN', 'Patient insurance information', '2.3'],
      ['PPG', 'Patient pathway message (goal-oriented)', '2.3'], ['PPP', 'Patient pathway message (problem-oriented)', '2.3'],
      ['PPR', 'Patient problem message', '2.3'], ['PPT', 'Patient pathway goal-oriented response', '2.3'],
      ['PPV', 'Patient goal response', '2.3'], ['PRR', 'Patient problem response', '2.3'],
      ['PTR', 'Patient pathway problem-oriented response', '2.3'], ['QCK', 'Query general acknowledgment', '2.3'],
      ['RCI', 'Return clinical information', '2.3'], ['RCL', 'Return clinical list', '2.3'],
      ['RPA', 'Return patient authorization', '2.3'], ['RPI', 'Return patient information', '2.3'],
      ['RPL', 'Return patient display list', '2.3'], ['RPR', 'Return patient list', '2.3'],
      ['RQA', 'Request patient authorization', '2.3'], ['RQC', 'Request clinical information', '2.3'],
      ['RQI', 'Request patient information', '2.3'], ['RQP', 'Request patient demographics', '2.3'],
      ['RRI', 'Return referral information', '2.3'], ['SUR', 'Summary product experience report', '2.3'],
      ['VXQ', 'Query for vaccination record', '2.3'], ['VXR', 'Vaccination record response', '2.3'],
      ['VXU', 'Unsolicited vaccination record update', '2.3'], ['VXX', 'Response for vaccination query with multiple PID matches', '2.3'],
      ['REF', 'Patient referral', '2.3.1'], ['RQQ', 'Event replay query', '2.3.1'],
      ['OMG', 'General clinical order message', '2.4'], ['OML', 'Laboratory order message', '2.4'],
      ['ORG', 'General clinical order acknowledgment message', '2.4'], ['ORL', 'General laboratory order response message to any OML', '2.4'],
      ['OUL', 'Unsolicited laboratory observation message', '2.4'], ['QBP', 'Query by parameter', '2.4'],
      ['QCN', 'Cancel query', '2.4'], ['QSB', 'Create subscription', '2.4'], ['QVR', 'Query for previous events', '2.4'],
      ['RDY', 'Display based response', '2.4'], ['RSP', 'Segment pattern response', '2.4'], ['RTB', 'Tabular response', '2.4'],
      ['OMI', 'Imaging order', '2.4'], ['ORI', 'Imaging order response message to any OMI', '2.4'],
      ['EAC', 'Automated equipment command', '2.4'], ['EAN', 'Automated equipment notification', '2.4'],
      ['EAR', 'Automated equipment response', '2.4'], ['ESR', 'Automated equipment status update acknowledgment', '2.4'],
      ['ESU', 'Automated equipment status update', '2.4'], ['INR', 'Automated equipment inventory request', '2.4'],
      ['INU', 'Automated equipment inventory update', '2.4'], ['LSR', 'Automated equipment log/service request', '2.4'],
      ['LSU', 'Automated equipment log/service update', '2.4'], ['SSR', 'Specimen status request', '2.4'],
      ['SSU', 'Specimen status update', '2.4'], ['TCR', 'Automated equipment test code settings request', '2.4'],
      ['TCU', 'Automated equipment test code settings update', '2.4'], ['PMU', 'Add personnel record', '2.4'],
      ['OMB', 'Blood product order message', '2.5'], ['OMP', 'Pharmacy/treatment order message', '2.5'],
      ['ORB', 'Blood product order acknowledgment message', '2.5'], ['ORP', 'Pharmacy/treatment order acknowledgment message', '2.5'],
      ['BPS', 'Blood product dispense status message', '2.5'], ['BRP', 'Blood product dispense status acknowledgment message', '2.5'],
      ['BRT', 'Blood product transfusion/disposition acknowledgment message', '2.5'],
      ['BTS', 'Blood product transfusion/disposition message', '2.5'], ['QSX', 'Cancel subscription/acknowledge message', '2.5'],
      ['EHC', 'Health care invoice', '2.6'], ['OPL', 'Population/location-based laboratory order message', '2.6'],
      ['OPR', 'Population/location-based laboratory order acknowledgment message', '2.6'],
      ['OPU', 'Unsolicited population/location-based laboratory observation message', '2.6'],
      ['SCN', 'Notification of anti-microbial device cycle data', '2.6'], ['SDN', 'Notification of anti-microbial device data', '2.6'],
      ['SDR', 'Sterilization anti-microbial device data request', '2.6'], ['SLN', 'Notification of new sterilization lot', '2.6'],
      ['SLR', 'Sterilization lot request', '2.6'], ['SMD', 'Sterilization anti-microbial device data request', '2.6'],
      ['STC', 'Notification of sterilization configuration', '2.6'], ['STI', 'Sterilization item request', '2.6'],
      ['CCF', 'Collaborative care fetch', '2.7'], ['CCI', 'Collaborative care information', '2.7'],
      ['CCM', 'Collaborative care message', '2.7'], ['CCQ', 'Collaborative care referral', '2.7'],
      ['CCU', 'Request patient care status', '2.7'], ['CQU', 'Collaborative care query', '2.7'],
      ['OMQ', 'General order message with document payload', '2.7'], ['ORX', 'General order message with document payload acknowledgment', '2.7'],
    ],
  },
  {
    number: '0078', kind: 'User', name: 'abnormal flags',
    values: [
      ['L', 'Below low normal'], ['H', 'Above high normal'], ['LL', 'Below lower panic limits'],
      ['HH', 'Above upper panic limits'], ['<', 'Below absolute low-off instrument scale'],
      ['>', 'Above absolute high-off instrument scale'], ['N', 'Normal (applies to non-numeric results)'],
      ['A', 'Abnormal (applies to non-numeric results)'],
      ['AA', 'Very abnormal (applies to non-numeric units, analogous to panic limits for numeric units)'],
      ['U', 'Significant change up'], ['D', 'Significant change down'], ['B', 'Better--use when direction not relevant'],
      ['W', 'Worse--use when direction not relevant'], ['S', 'Susceptible. Indicates for microbiology susceptibilities only.'],
      ['R', 'Resistant. Indicates for microbiology susceptibilities only.'],
      ['I', 'Intermediate. Indicates for microbiology susceptibilities only.'],
      ['MS', 'Moderately susceptible. Indicates for microbiology susceptibilities only.', '2.2'],
      ['VS', 'Very susceptible. Indicates for microbiology susceptibilities only.', '2.2'],
      ['null', 'No range defined, or normal ranges don\'t apply', '2.2'],
      ['POS', 'Positive', '2.7'], ['NEG', 'Negative', '2.7'], ['IND', 'Indeterminate', '2.7'],
      ['DET', 'Detected', '2.7'], ['ND', 'Not detected', '2.7'], ['AC', 'Anti-complementary substances present', '2.7'],
      ['TOX', 'Cytotoxic substance present', '2.7'], ['QCF', 'Quality control failure', '2.7'],
      ['RR', 'Reactive', '2.7'], ['WR', 'Weakly reactive', '2.7'], ['NR', 'Non-reactive', '2.7'],
      ['SYN-R', 'Synergy - resistant', '2.7'], ['SYN-S', 'Synergy - susceptible', '2.7'],
      ['EX', 'Outside threshold', '2.7'], ['HX', 'Above high threshold', '2.7'], ['LX', 'Below low threshold', '2.7'],
      ['HU', 'Very high', '2.7'], ['LU', 'Very low', '2.7'],
    ],
  },
  {
    number: '0085', kind: 'HL7', name: 'observation result status',
    values: [
      ['D', 'Deletes the OBX record'], ['F', 'Final results; Can only be changed with a corrected result.'],
      ['I', 'Specimen in lab; results pending'], ['R', 'Results entered -- not verified'], ['S', 'Partial results'],
      ['C', 'Record coming over is a correction and thus replaces a final result', '2.2'],
      ['P', 'Preliminary results', '2.2'],
      ['U', 'Results status change to final without retransmitting results already sent as \'preliminary.\'', '2.2'],
      ['X', 'Results cannot be obtained for this observation', '2.2'],
      ['N', 'Not asked; the observation identified in the OBX was not sought when the universal service ID in OBR-4 implies that it would be sought.', '2.3.1'],
      ['O', 'Order detail description only (no result)', '2.3.1'],
      ['W', 'Post original as wrong, e.g., transmitted for wrong patient', '2.3.1'],
    ],
  },
  {
    number: '0103', kind: 'HL7', name: 'processing ID',
    values: [['D', 'Debugging'], ['P', 'Production'], ['T', 'Training']],
  },
  {
    number: '0104', kind: 'HL7', name: 'version ID',
    values: [
      ['2.0', 'Release 2.0'], ['2.0D', 'Demo 2.0'], ['2.1', 'Release 2.1'], ['2.2', 'Release 2.2', '2.2'],
      ['2.3', 'Release 2.3', '2.3'], ['2.3.1', 'Release 2.3.1', '2.3.1'], ['2.4', 'Release 2.4', '2.4'],
      ['2.5', 'Release 2.5', '2.5'], ['2.5.1', 'Release 2.5.1', '2.5.1'], ['2.6', 'Release 2.6', '2.6'],
      ['2.7', 'Release 2.7', '2.7'], ['2.7.1', 'Release 2.7.1', '2.7.1'],
    ],
  },
  {
    number: '0125', kind: 'HL7', name: 'value type',
    values: [
      ['AD', 'Address'], ['CE', 'Coded Entry'], ['CK', 'Composite ID With Check Digit'], ['CN', 'Composite ID And Name'],
      ['CP', 'Composite Price'], ['DT', 'Date'], ['FT', 'Formatted Text (Display)'], ['MO', 'Money'],
      ['NM', 'Numeric'], ['PN', 'Person Name'], ['RP', 'Reference Pointer'], ['SN', 'Structured Numeric'],
      ['ST', 'String Data.'], ['TM', 'Time'], ['TN', 'Telephone Number'], ['TS', 'Time Stamp (Date & Time)'],
      ['TX', 'Text Data (Display)'],
      ['CF', 'Coded Element With Formatted Values', '2.3'], ['ED', 'Encapsulated Data', '2.3'],
      ['CX', 'Extended Composite ID With Check Digit', '2.3'], ['XAD', 'Extended Address', '2.3'],
      ['XCN', 'Extended Composite Name And Number For Persons', '2.3'],
      ['XON', 'Extended Composite Name And Number For Organizations', '2.3'],
      ['XPN', 'Extended Person Name', '2.3'], ['XTN', 'Extended Telecommunications Number', '2.3'],
      ['CWE', 'Coded Entry', '2.5'], ['CNE', 'Coded with No Exceptions', '2.5'], ['DTM', 'Date/Time', '2.5'],
      ['DR', 'Date/Time Range', '2.5'], ['ID', 'Coded Value for HL7 Defined Tables', '2.5'],
      ['IS', 'Coded Value for User-Defined Tables', '2.5'],
    ],
  },
  {
    number: '0136', kind: 'HL7', name: 'yes/no indicator',
    values: [['Y', 'Yes'], ['N', 'No']],
  },
];

// "2.3.1" -> [2, 3, 1] for comparing versions.
function versionParts(version) {
  return version.split('.').map(Number);
}

function isAtLeast(version, since) {
  const a = versionParts(version);
  const b = versionParts(since);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const difference = (a[i] ?? 0) - (b[i] ?? 0);
    if (difference !== 0) return difference > 0;
  }
  return true;
}

// The tables as a version has them: each with its values of that version, no value twice.
function tablesOf(version) {
  return TABLES.map((table) => {
    const seen = new Set();
    const values = table.values.filter(([code, , since]) => {
      if (since !== undefined && !isAtLeast(version, since)) return false;
      if (seen.has(code)) return false;
      seen.add(code);
      return true;
    });
    return {...table, source: SOURCE + table.number, values};
  });
}

module.exports = {tablesOf, isAtLeast};
