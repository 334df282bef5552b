// The text-to-fax built-in Txt2FaxFile.
#pragma once

namespace vz {

void RegisterFaxBuiltins();

}  // namespace vz
