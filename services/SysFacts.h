// Facts that other subsystems publish for GetSysInfo( and GetSysInfoVal(:
// the main window's version text, the voice card's serial text and the
// reader of a script's database error text. Each is empty until its owner
// sets it at start-up; any thread may read them.
#pragma once
#include <string>
#include <string_view>

namespace vz {

class TagTelBasic;

void SetVersionText(std::string_view text);
std::string VersionText();
void SetCardSerialText(std::string_view text);
std::string CardSerialText();

// Returns the DbErrInfo text of a main script.
using TagDbErrInfoReader = std::string (*)(TagTelBasic& main);
void SetDbErrInfoReader(TagDbErrInfoReader reader);
std::string DbErrInfoText(TagTelBasic& main);

}  // namespace vz
