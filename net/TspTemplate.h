// Template server pages: a page that mixes HTML with script code between
// the marks "<%" and "%>" becomes a script that prints the HTML pieces
// (taken from the line's shared memory) around the code.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vz {

// The script text for a template; *pieces receives the HTML pieces in
// order (the Print lines name them by index).
std::string ConvertTemplate(std::string_view page, std::vector<std::string>* pieces);

}  // namespace vz
