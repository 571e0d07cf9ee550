'use strict';
// Checks dictionary entries {kind, name, model} against the converter's line format and
// content-model language, and that every name a model refers to has an entry.

const NAME_CHARS = /^[A-Za-z0-9._-]$/;
const PRIMITIVE_MODELS = new Set(['(#PCDATA)', '(ANY)']);
const MAX_LINE_LENGTH = 2047;

function isSegmentName(name) {
  return name.length === 3 && !name.includes('.') && !name.includes('_');
}

// Parses one model as the converter's parser reads it; throws on the first character it refuses.
// Gives {type: NAME} for a type reference, or {particles: [...], modifier} for a group, where a
// particle is {name, modifier} or a nested group.
function parseModel(text) {
  let position = 0;
  const peek = () => text[position];
  const fail = (what) => {
    throw new Error(`${what} at ${position} in "${text}"`);
  };
  const readModifier = () => (peek() !== undefined && '*+?'.includes(peek()) ? text[position++] : '');
  const readName = () => {
    const start = position;
    while (peek() !== undefined && NAME_CHARS.test(peek())) position++;
    return text.slice(start, position);
  };
  const readGroup = () => {
    position++; // "("
    const particles = [];
    for (;;) {
      if (peek() === '(') {
        particles.push(readGroup());
      } else {
        if (peek() === '#') position++;
        const name = readName();
        if (name === '') fail('particle expected');
        particles.push({name, modifier: readModifier()});
      }
      if (peek() === ',') {
        position++;
      } else if (peek() === ')') {
        position++;
        return {particles, modifier: readModifier()};
      } else {
        fail('"," or ")" expected');
      }
    }
  };

  if (peek() === '%') {
    position++;
    const type = readName();
    if (type === '' || position !== text.length) fail('type name expected');
    return {type};
  }
  if (peek() !== '(') fail('"%" or "(" expected');
  const group = readGroup();
  if (position !== text.length) fail('end of model expected');
  return group;
}

function particleNames(group) {
  return group.particles.flatMap((p) => (p.particles ? particleNames(p) : [p.name]));
}

function hasNestedGroup(group) {
  return group.particles.some((p) => p.particles);
}

function checkLine(entry) {
  const line = `${entry.name} ${entry.model}`;
  if (entry.name === '' || /[ \t]/.test(entry.name)) throw new Error(`bad entry name "${entry.name}"`);
  if (/[ \t]/.test(entry.model)) throw new Error(`${entry.name}: blank in model`);
  if (line.length > MAX_LINE_LENGTH) throw new Error(`${entry.name}: line longer than ${MAX_LINE_LENGTH}`);
}

// A type reference whose entry is a data type.
function checkTypeReference(entry, parsed, models) {
  if (!parsed.type) throw new Error(`${entry.name}: type reference expected`);
  if (!models.has(`%${parsed.type}`)) throw new Error(`${entry.name}: no entry %${parsed.type}`);
}

// A flat group of member entries named PREFIX.n, each holding a type reference.
function checkMembers(entry, parsed, prefix, models) {
  if (!parsed.particles || hasNestedGroup(parsed)) throw new Error(`${entry.name}: flat group expected`);
  parsed.particles.forEach((p, index) => {
    if (p.name !== `${prefix}.${index + 1}`) throw new Error(`${entry.name}: member ${p.name} out of order`);
    if (!models.has(p.name)) throw new Error(`${entry.name}: no entry ${p.name}`);
  });
}

function checkStructure(entry, parsed, models) {
  if (!parsed.particles) throw new Error(`${entry.name}: group expected`);
  for (const name of particleNames(parsed)) {
    if (!isSegmentName(name)) throw new Error(`${entry.name}: ${name} is no segment name`);
    if (!models.has(name)) throw new Error(`${entry.name}: no entry ${name}`);
  }
}

// The converter tells segments from the fields and components below them by their names.
function checkName(entry) {
  const named = {
    structure: () => !entry.name.includes('.'),
    segment: () => isSegmentName(entry.name),
    field: () => entry.name.includes('.'),
    type: () => entry.name.startsWith('%'),
    component: () => entry.name.includes('.'),
    event: () => !entry.name.includes('.'),
  }[entry.kind];
  if (!named || !named()) throw new Error(`${entry.name}: not a name of a ${entry.kind} entry`);
}

// An event table entry names a structure entry (never parsed as a model).
function checkEvent(entry, models) {
  const target = models.get(entry.model);
  if (target === undefined || !target.startsWith('(') || entry.model.includes('.')) {
    throw new Error(`${entry.name}: ${entry.model} is no structure entry`);
  }
}

function checkEntry(entry, models) {
  checkLine(entry);
  checkName(entry);
  if (entry.kind === 'event') return checkEvent(entry, models);
  if (entry.kind === 'type' && PRIMITIVE_MODELS.has(entry.model)) return;
  const parsed = parseModel(entry.model);
  if (entry.kind === 'structure') checkStructure(entry, parsed, models);
  else if (entry.kind === 'segment') checkMembers(entry, parsed, entry.name, models);
  else if (entry.kind === 'type') checkMembers(entry, parsed, entry.name.slice(1), models);
  else checkTypeReference(entry, parsed, models);
}

// Throws on the first entry that the converter would refuse or could not follow.
function validateEntries(entries) {
  const models = new Map();
  for (const entry of entries) {
    if (models.has(entry.name)) throw new Error(`duplicate entry ${entry.name}`);
    models.set(entry.name, entry.model);
  }
  entries.forEach((entry) => checkEntry(entry, models));
}

module.exports = {isSegmentName, parseModel, validateEntries};
