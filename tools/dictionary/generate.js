'use strict';
// Writes the converter's dictionaries from the HL7 definitions of the hl7-dictionary package:
// data/hl7v2xml.dat for v2.3.1 and data/hl7v2xml-<version>.dat for every other version it
// defines. Usage: `node generate.js [output directory]`.

const fs = require('fs');
const path = require('path');
const hl7 = require('hl7-dictionary');
const {isSegmentName, validateEntries} = require('./content_model');
const {nameLines, namesFileOf} = require('./names');
const {COMPONENT_TABLE_VERSION, FIRST_CONDITIONAL_VERSION, ruleLines, rulesFileOf} = require('./rules');
const {isAtLeast} = require('./tables');
const {
  DefinitionSource,
  eventEntries,
  segmentEntries,
  segmentsUsedBy,
  structureModels,
  typeBeforeWithdrawal,
  typeEntries,
  typeNamesNeeded,
} = require('./definitions');

// v2.3.1 is the library's own version: its file keeps the name hl7v2xml.dat and the library's
// changes below; every other version gets hl7v2xml-<version>.dat.
const LIBRARY_VERSION = '2.3.1';
// Segments that v2.3.1 structures use but v2.3.1 does not define are taken from this version.
const LIBRARY_FALLBACK = '2.4';
// The library's DSR^Q03 item lines carry six coded components in DSP-3.
const LIBRARY_FIELD_TYPE_OVERRIDES = {'DSP.3': 'CE'};
// The converter looks a bare ORU up under this name.
const LIBRARY_STRUCTURE_ALIASES = {R01: 'ORU_R01'};
// From this version on, TYPE_EVENT entries name their structure instead of repeating its model:
// the document is named after the structure (an ACK^R01 is an <ACK>).
const FIRST_EVENT_TABLE_VERSION = '2.4';
const DEFAULT_OUTPUT_DIRECTORY = path.join(__dirname, '..', '..', 'data');

function structureEntries(structures, structureAliases) {
  const own = [...structures].map(([name, model]) => ({kind: 'structure', name, model}));
  const aliases = Object.entries(structureAliases).map(([name, target]) => ({
    kind: 'structure',
    name,
    model: structures.get(target),
  }));
  return [...own, ...aliases];
}

function buildEntries(source, tables, library) {
  const messages = source.primary.messages;
  const structures = structureModels(messages);
  // v2.6 also defines a two-letter "ED", no segment a message can carry (and its fields would
  // take the names of the ED type's components).
  const segmentNames = [...new Set([...Object.keys(source.primary.segments), ...segmentsUsedBy(messages)])].filter(
    isSegmentName,
  );
  const segments = segmentNames.flatMap((name) =>
    segmentEntries(name, source.segment(name), library.fieldTypeOverrides, library.withdrawnType));
  const fieldTypes = segments.filter((e) => e.kind === 'field').map((e) => e.model.slice(1));
  const types = typeNamesNeeded(source, fieldTypes).flatMap((name) => typeEntries(name, source.type(name)));
  const events = eventEntries(structures, tables['354'].values, tables['3'].values, library.eventTable);
  // A per-event message that the event table assigns to its structure is no structure of its own.
  for (const event of events) structures.delete(event.name);
  return [
    ...structureEntries(structures, library.structureAliases),
    ...events,
    ...segments,
    ...types,
  ];
}

// Where a version looks up what it lacks: v2.3.1 in v2.4 alone, as always; any other version in
// the newer versions, nearest first, then the older ones, nearest first.
function fallbacksOf(version, versions) {
  const names =
    version === LIBRARY_VERSION
      ? [LIBRARY_FALLBACK]
      : [...versions.slice(versions.indexOf(version) + 1), ...versions.slice(0, versions.indexOf(version)).reverse()];
  return names.map((name) => ({version: name, definitions: hl7.definitions[name]}));
}

function libraryChangesOf(version) {
  return version === LIBRARY_VERSION
    ? {fieldTypeOverrides: LIBRARY_FIELD_TYPE_OVERRIDES, structureAliases: LIBRARY_STRUCTURE_ALIASES}
    : {fieldTypeOverrides: {}, structureAliases: {}};
}

// How a version's file is written beyond its own definitions: the library's changes, the type of
// a withdrawn field from the older versions, and whether it gets the event table.
function optionsOf(version, versions) {
  const older = versions.slice(0, versions.indexOf(version)).reverse().map((name) => hl7.definitions[name]);
  return {
    ...libraryChangesOf(version),
    withdrawnType: typeBeforeWithdrawal(older),
    eventTable: versions.indexOf(version) >= versions.indexOf(FIRST_EVENT_TABLE_VERSION),
  };
}

function fileNameOf(version) {
  return version === LIBRARY_VERSION ? 'hl7v2xml.dat' : `hl7v2xml-${version}.dat`;
}

// Builds and checks every version's entries before it writes any file.
function main() {
  const directory = process.argv[2] ?? DEFAULT_OUTPUT_DIRECTORY;
  const versions = Object.keys(hl7.definitions);
  const files = versions.map((version) => {
    const source = new DefinitionSource(hl7.definitions[version], fallbacksOf(version, versions));
    const entries = buildEntries(source, hl7.tables, optionsOf(version, versions));
    validateEntries(entries);
    const borrowed = [...new Set(source.borrowed)].join(', ') || 'none';
    const conditional = isAtLeast(version, FIRST_CONDITIONAL_VERSION) ? null : hl7.definitions[FIRST_CONDITIONAL_VERSION];
    const rules = ruleLines(version, entries, source, conditional, hl7.definitions[COMPONENT_TABLE_VERSION]);
    return {version, entries, borrowed, names: nameLines(entries, source), rules};
  });
  for (const {version, entries, borrowed, names, rules} of files) {
    const output = path.join(directory, fileNameOf(version));
    fs.writeFileSync(output, entries.map((e) => `${e.name} ${e.model}\n`).join(''));
    fs.writeFileSync(namesFileOf(output), names);
    fs.writeFileSync(rulesFileOf(output), rules);
    console.log(`${output}: ${entries.length} entries; borrowed: ${borrowed}`);
  }
}

main();
