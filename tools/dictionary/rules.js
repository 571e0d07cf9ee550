'use strict';
// The rules file beside each dictionary (hl7v2xml.rules, hl7v2xml-<version>.rules): what
// validation checks that the converter's dictionary does not carry. One line per item, blank
// separated, the first word naming its kind; the format is described in README.md.

const {tablesOf} = require('./tables');

// "opt" of the package's fields, as HL7 writes optionality.
const OPTIONALITY = {1: 'O', 2: 'R', 3: 'C', 4: 'B'};
// The first version whose definitions in the package mark conditional fields "C"; before it the
// package writes them "R".
const FIRST_CONDITIONAL_VERSION = '2.7';

function repetitionsOf(field) {
  if (field.rep === 0) return '*';
  return String(field.rep ?? 1);
}

function lengthOf(field) {
  return Number.isInteger(field.len) && field.len > 0 ? String(field.len) : '-';
}

function tableOf(field) {
  return field.table ? String(field.table).padStart(4, '0') : '-';
}

// A field the package marks required in an older version but conditional from v2.7 on is
// conditional there too: the older definitions in the package lost the "C".
function optionalityOf(field, newerField) {
  if (field.opt === 2 && newerField?.opt === 3) return 'C';
  return OPTIONALITY[field.opt] ?? 'O';
}

function fieldLine(entry, field, newerField) {
  const type = entry.model.slice(1);
  return ['field', entry.name, type, optionalityOf(field, newerField), lengthOf(field), repetitionsOf(field),
    tableOf(field)].join(' ');
}

// The table of a component, from its own definition or, where the package gives none (up to
// v2.4), from the v2.5 definition of the same component when that has the same data type.
function componentTable(entry, source, tableSource) {
  const {segment: type, index} = memberOf(entry);
  const own = (source.type(type).subfields ?? [])[index];
  const later = tableSource?.fields[type]?.subfields?.[index];
  const table = own?.table ?? (later && later.datatype === own?.datatype ? later.table : undefined);
  return table ? String(table).padStart(4, '0') : null;
}

function memberOf(entry) {
  const [segment, number] = entry.name.split('.');
  return {segment, index: Number(number) - 1};
}

// The rules lines of one version from its dictionary entries and definitions; conditional is the
// package's definitions of the first version that marks conditional fields (null for it and later).
// tableSource: the definitions that give component tables to versions whose own do not.
function ruleLines(version, entries, source, conditional, tableSource) {
  const lines = [`version ${version}`];
  const checked = new Set(tablesOf(version).map((t) => t.number));
  for (const entry of entries) {
    if (entry.kind === 'structure') lines.push(`structure ${entry.name} ${entry.model}`);
    else if (entry.kind === 'event') lines.push(`event ${entry.name} ${entry.model}`);
    else if (entry.kind === 'field') {
      const {segment, index} = memberOf(entry);
      const field = source.segment(segment).fields[index];
      const newer = conditional?.segments[segment]?.fields[index];
      lines.push(fieldLine(entry, field, newer));
    } else if (entry.kind === 'component') {
      const table = componentTable(entry, source, tableSource);
      if (table && checked.has(table)) lines.push(`component ${entry.name} ${entry.model.slice(1)} ${table}`);
    }
  }
  for (const table of tablesOf(version)) {
    lines.push(`table ${table.number} ${table.kind} ${table.name}`);
    lines.push(`source ${table.number} ${table.source}`);
    for (const [code, description] of table.values) lines.push(`value ${table.number} ${code} ${description}`);
  }
  return lines.map((line) => `${line}\n`).join('');
}

function rulesFileOf(dictionaryFile) {
  return dictionaryFile.replace(/\.dat$/, '.rules');
}

// Components take their tables from this version's definitions where older ones give none.
const COMPONENT_TABLE_VERSION = '2.5';

module.exports = {COMPONENT_TABLE_VERSION, FIRST_CONDITIONAL_VERSION, ruleLines, rulesFileOf};
