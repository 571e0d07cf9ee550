'use strict';
// Turns HL7 definitions of the hl7-dictionary package (messages, segments, data types and the
// tables 0354 and 0003) into dictionary entries {kind, name, model}.

const REQUIRED = 2; // "opt" of a required field
const WITHDRAWN = 4; // "opt" of a field kept only for its place (typed ST by the package)
const UNBOUNDED = 0; // "max" of a segment or group that may repeat without limit
const VARIES = 'VARIES'; // the data type whose content the message decides (OBX-5)
const GENERIC = VARIES; // a field typed thus is written as found: its text, or FIELD.n parts

function modifier(optional, repeatable) {
  if (optional && repeatable) return '*';
  if (repeatable) return '+';
  return optional ? '?' : '';
}

function nodeModifier(node) {
  return modifier(node.min === 0, node.max !== 1);
}

// Nodes that stand for no segment of their own: the site-defined "GenericSegment" of v2.3 master
// files (the converter writes whatever stands there as found), and the unnamed alternatives of
// v2.7 CCM_I21.
const PLACEHOLDER_SEGMENT = 'GenericSegment';

function namesASegment(node) {
  return node.name != null && node.name !== PLACEHOLDER_SEGMENT;
}

function alternativesOf(node) {
  return node.compounds.filter(namesASegment);
}

function childrenOf(node) {
  return node.children.filter(isKept);
}

function isKept(node) {
  if (node.compounds) return alternativesOf(node).length > 0;
  if (node.children) return childrenOf(node).length > 0;
  return namesASegment(node);
}

// A choice between segments becomes a group of optional segments: the converter takes whichever
// one the message holds.
function structureNodeModel(node) {
  if (node.compounds) {
    const alternatives = alternativesOf(node).map((c) => c.name + modifier(true, c.max !== 1));
    return `(${alternatives.join(',')})${nodeModifier(node)}`;
  }
  if (node.children) return `(${childrenOf(node).map(structureNodeModel).join(',')})${nodeModifier(node)}`;
  return node.name + nodeModifier(node);
}

function structureModel(message) {
  return `(${message.segments.segments.filter(isKept).map(structureNodeModel).join(',')})`;
}

function structureSegmentNames(node) {
  if (node.compounds) return alternativesOf(node).map((c) => c.name);
  return node.children ? childrenOf(node).flatMap(structureSegmentNames) : [node.name];
}

// Message structure name -> model, in the package's order.
function structureModels(messages) {
  return new Map(Object.entries(messages).map(([name, message]) => [name, structureModel(message)]));
}

function segmentsUsedBy(messages) {
  const names = Object.values(messages).flatMap((m) =>
    m.segments.segments.filter(isKept).flatMap(structureSegmentNames));
  return [...new Set(names)];
}

function eventCodes(names) {
  return names.filter((e) => /^[A-Z0-9]{3}$/.test(e));
}

// TYPE_EVENT entries for the events that table 0354 assigns to a structure (every event of table
// 0003 for ACK). Without asTable, a name the structures already have keeps its own, and each entry
// has the structure's model (the document is named TYPE_EVENT). With asTable, each entry's model
// is the structure's name (the document is named after the structure), also for a per-event
// message of the package that the table assigns to a structure of the version.
function eventEntries(structures, table0354, table0003, asTable) {
  const entries = new Map();
  for (const [structure, eventText] of Object.entries(table0354)) {
    if (!structures.has(structure)) continue;
    const type = structure.split('_')[0];
    const events = structure === 'ACK' ? Object.keys(table0003) : eventText.split(/[\s,.]+/);
    for (const event of eventCodes(events)) {
      const name = `${type}_${event}`;
      const ownStructure = structures.has(name) && (!asTable || name === structure || name in table0354);
      if (!ownStructure && !entries.has(name)) entries.set(name, structure);
    }
  }
  return [...entries]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([name, structure]) =>
      asTable
        ? {kind: 'event', name, model: structure}
        : {kind: 'structure', name, model: structures.get(structure)});
}

// The segment entry and one entry per field; typeOverrides maps a field name to a data type. A
// withdrawn field takes the type that withdrawnType gives for its name.
function segmentEntries(name, segment, typeOverrides, withdrawnType) {
  const fields = segment.fields.map((field, index) => {
    const fieldName = `${name}.${index + 1}`;
    return {
      name: fieldName,
      type: typeOverrides[fieldName] ?? (field.opt === WITHDRAWN ? withdrawnType(fieldName) : field.datatype),
      modifier: modifier(field.opt !== REQUIRED, field.rep !== 1),
    };
  });
  const model = `(${fields.map((f) => f.name + f.modifier).join(',')})`;
  return [
    {kind: 'segment', name, model},
    ...fields.map((f) => ({kind: 'field', name: f.name, model: `%${f.type}`})),
  ];
}

// The type a withdrawn field had in the newest of the older versions (newest first) that still
// defined it; GENERIC when none did.
function typeBeforeWithdrawal(olderVersions) {
  return (fieldName) => {
    const [segment, number] = fieldName.split('.');
    for (const definitions of olderVersions) {
      const field = definitions.segments[segment]?.fields[Number(number) - 1];
      if (field && field.opt !== WITHDRAWN) return field.datatype;
    }
    return GENERIC;
  };
}

// The type entry and, for a composite type, one entry per component.
function typeEntries(name, type) {
  if (name === VARIES) return [{kind: 'type', name: `%${name}`, model: '(ANY)'}];
  const components = type.subfields ?? [];
  if (components.length === 0) return [{kind: 'type', name: `%${name}`, model: '(#PCDATA)'}];
  const members = components.map((c, index) => ({
    name: `${name}.${index + 1}`,
    type: c.datatype,
    modifier: modifier(c.opt !== REQUIRED, c.rep !== 1),
  }));
  const model = `(${members.map((m) => m.name + m.modifier).join(',')})`;
  return [
    {kind: 'type', name: `%${name}`, model},
    ...members.map((m) => ({kind: 'component', name: m.name, model: `%${m.type}`})),
  ];
}

// Looks definitions up in the primary version and, for names it lacks, in the fallback versions
// in their order; remembers which names came from a fallback, and from which.
class DefinitionSource {
  constructor(primary, fallbacks) {
    this.primary = primary;
    this.fallbacks = fallbacks; // [{version, definitions}]
    this.borrowed = [];
  }

  find(kind, name) {
    const own = this.primary[kind][name];
    if (own) return own;
    for (const fallback of this.fallbacks) {
      const other = fallback.definitions[kind][name];
      if (other) {
        this.borrowed.push(`${name} (${fallback.version})`);
        return other;
      }
    }
    throw new Error(`no definition of ${kind} ${name}`);
  }

  segment(name) {
    return this.find('segments', name);
  }

  type(name) {
    return this.find('fields', name);
  }
}

// Every data type of the primary version plus those that the given fields need, in the order
// found, each with the types its components need.
function typeNamesNeeded(source, fieldTypes) {
  const names = [];
  const pending = [...Object.keys(source.primary.fields), ...fieldTypes];
  while (pending.length > 0) {
    const name = pending.shift();
    if (names.includes(name)) continue;
    names.push(name);
    pending.push(...(source.type(name).subfields ?? []).map((c) => c.datatype));
  }
  return names;
}

module.exports = {
  DefinitionSource,
  eventEntries,
  segmentEntries,
  segmentsUsedBy,
  structureModels,
  typeBeforeWithdrawal,
  typeEntries,
  typeNamesNeeded,
};
