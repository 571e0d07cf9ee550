'use strict';
// The names file beside each dictionary: one line per segment, field, data type and component
// of the dictionary, "NAME description" (PID.5 Patient Name, XPN.1 Family Name), for the tool's
// field-by-field view. The dictionary's own line format, so the same reader splits both.

// A description on one line, with no blank at either end.
function oneLine(text) {
  return String(text ?? '').replace(/\s+/g, ' ').trim();
}

// The 1-based member number at the end of a name such as PID.5 or XPN.1.
function memberIndex(name) {
  return Number(name.slice(name.lastIndexOf('.') + 1)) - 1;
}

function ownerOf(name) {
  return name.slice(0, name.lastIndexOf('.'));
}

// The description of one dictionary entry, or '' when the definitions give none.
function describe(entry, source) {
  switch (entry.kind) {
    case 'segment':
      return source.segment(entry.name).desc;
    case 'field':
      return source.segment(ownerOf(entry.name)).fields[memberIndex(entry.name)]?.desc;
    case 'type':
      return source.type(entry.name.slice(1)).desc;
    case 'component':
      return (source.type(ownerOf(entry.name)).subfields ?? [])[memberIndex(entry.name)]?.desc;
    default:
      return '';
  }
}

// The names file's text for the entries of one dictionary.
function nameLines(entries, source) {
  const lines = [];
  for (const entry of entries) {
    const description = oneLine(describe(entry, source));
    if (description !== '') lines.push(`${entry.name} ${description}\n`);
  }
  return lines.join('');
}

// The names file that goes beside a dictionary file.
function namesFileOf(dictionaryFile) {
  return dictionaryFile.replace(/\.dat$/, '.names');
}

module.exports = {nameLines, namesFileOf};
