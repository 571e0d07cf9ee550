# shellcheck shell=bash
# Sourced by the scripts that read apt's sources. apt_source_files prints every file apt reads
# them from, one a line: sources.list and sources.list.d/*.list hold the one-line form,
# sources.list.d/*.sources the deb822 form.
apt_source_files() {
  local list parts file
  eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
  for file in "$list" "$parts"*.list "$parts"*.sources; do
    [ -f "$file" ] && echo "$file"
  done
  return 0
}
