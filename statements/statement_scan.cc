// A statement file as dbrunner reads it.
#include "statements/statement_scan.h"

#include <string>
#include <string_view>

#include "statement/profile_reader.h"
#include "statement/statement_file.h"

namespace dbrunner {

// A section is found only when its name is readable, no earlier section shares that name (the scan
// then leaves first_line at its own line), and SectionNameFits accepts the name.
bool ScannedSection::Findable() const {
  return name_readable && first_line == line && SectionNameFits(name);
}

// Keys are stored in file order, so the first readable match under ProfileNamesEqual is the
// defining one; line numbers start at 1, which leaves 0 free for none.
std::size_t ScannedSection::KeyLine(std::string_view key) const {
  for (const ScannedKey& k : keys) {
    if (k.name_readable && ProfileNamesEqual(k.name, key)) return k.line;
  }
  return 0;
}

ScannedFile ScanStatementFile(std::string_view content) {
  ScannedFile file;
  // On content shorter than three bytes substr gives a shorter view, which simply compares
  // unequal.
  file.utf8_mark = content.substr(0, 3) == "\xEF\xBB\xBF";
  file.encoding = ScanProfile(content, [&file](const ProfileLine& line) {
    if (line.after_lone_cr) file.lone_cr_lines.push_back(line.number);
    switch (line.kind) {
      case ProfileLineKind::kSection: {
        ScannedSection section;
        section.line = line.number;
        section.name = std::string(line.name);
        section.header = std::string(line.text);
        section.name_readable = line.name_readable;
        section.first_line = line.number;
        // Earlier sections are searched in order, so first_line becomes the line of the earliest
        // section of that name; a name unreadable on either side never counts as a duplicate.
        for (const ScannedSection& earlier : file.sections) {
          if (earlier.name_readable && line.name_readable &&
              ProfileNamesEqual(earlier.name, line.name)) {
            section.first_line = earlier.line;
            break;
          }
        }
        file.sections.push_back(std::move(section));
        break;
      }
      case ProfileLineKind::kKey: {
        ScannedKey key{line.number,
                       std::string(line.name),
                       std::string(line.RawValue()),
                       std::string(line.Value()),
                       line.name_readable,
                       line.ValueReadable(),
                       line.number};
        if (file.sections.empty()) {
          file.keys_before_header.push_back(std::move(key));
          break;
        }
        ScannedSection& section = file.sections.back();
        // Duplicates are looked for only within the current section; a key under a later section
        // of the same name gets its own first_line.
        for (const ScannedKey& earlier : section.keys) {
          if (earlier.name_readable && key.name_readable &&
              ProfileNamesEqual(earlier.name, key.name)) {
            key.first_line = earlier.line;
            break;
          }
        }
        section.keys.push_back(std::move(key));
        break;
      }
      case ProfileLineKind::kText:
        // Text lines before the first header are recorded nowhere.
        if (!file.sections.empty()) file.sections.back().text_lines.push_back(line.number);
        break;
      case ProfileLineKind::kComment:
        break;
    }
    return true;
  });
  // Runs after the scan callback has seen every line; the loader's status is dropped, and a
  // section that is not Findable is skipped and keeps no statement.
  for (ScannedSection& section : file.sections) {
    if (!section.Findable()) continue;
    // The way dbrunner gets it: the section looked up by its name, then loaded.
    const ProfileSection profile = ParseProfileSection(content, section.name);
    static_cast<void>(LoadSectionStatement(profile, nullptr, section.statement, &section.pieces));
    section.names = NameParametersOf(profile);
  }
  return file;
}

}  // namespace dbrunner
