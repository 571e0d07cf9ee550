'use strict';
// Writes the converter's dictionary (data/hl7v2xml.dat) from the HL7 v2.3.1 definitions of the
// hl7-dictionary package: usage `node generate.js [output file]`.

const fs = require('fs');
const path = require('path');
const hl7 = require('hl7-dictionary');
const {validateEntries} = require('./content_model');
const {
  DefinitionSource,
  eventEntries,
  segmentEntries,
  segmentsUsedBy,
  structureModels,
  typeEntries,
  typeNamesNeeded,
} = require('./definitions');

const VERSION = '2.3.1';
// Segments that v2.3.1 structures use but v2.3.1 does not define are taken from this version.
const FALLBACK_VERSION = '2.4';
// The library's DSR^Q03 item lines carry six coded components in DSP-3.
const FIELD_TYPE_OVERRIDES = {'DSP.3': 'CE'};
// The converter looks a bare ORU up under this name.
const STRUCTURE_ALIASES = {R01: 'ORU_R01'};
const DEFAULT_OUTPUT = path.join(__dirname, '..', '..', 'data', 'hl7v2xml.dat');

function structureEntries(structures) {
  const own = [...structures].map(([name, model]) => ({kind: 'structure', name, model}));
  const aliases = Object.entries(STRUCTURE_ALIASES).map(([name, target]) => ({
    kind: 'structure',
    name,
    model: structures.get(target),
  }));
  return [...own, ...aliases];
}

function buildEntries(source, tables) {
  const messages = source.primary.messages;
  const structures = structureModels(messages);
  const segmentNames = [...new Set([...Object.keys(source.primary.segments), ...segmentsUsedBy(messages)])];
  const segments = segmentNames.flatMap((name) =>
    segmentEntries(name, source.segment(name), FIELD_TYPE_OVERRIDES));
  const fieldTypes = segments.filter((e) => e.kind === 'field').map((e) => e.model.slice(1));
  const types = typeNamesNeeded(source, fieldTypes).flatMap((name) => typeEntries(name, source.type(name)));
  return [
    ...structureEntries(structures),
    ...eventEntries(structures, tables['354'].values, tables['3'].values),
    ...segments,
    ...types,
  ];
}

function main() {
  const output = process.argv[2] ?? DEFAULT_OUTPUT;
  const source = new DefinitionSource(hl7.definitions[VERSION], hl7.definitions[FALLBACK_VERSION]);
  const entries = buildEntries(source, hl7.tables);
  validateEntries(entries);
  fs.writeFileSync(output, entries.map((e) => `${e.name} ${e.model}\n`).join(''));
  const borrowed = [...new Set(source.borrowed)].join(', ') || 'none';
  console.log(`${output}: ${entries.length} entries; from ${FALLBACK_VERSION}: ${borrowed}`);
}

main();
