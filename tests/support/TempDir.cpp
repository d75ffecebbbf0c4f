/*
 * Makes a uniquely named folder that lasts as long as its object; a failed removal is ignored.
 */
#include "TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velmoro::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmoro-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern itself.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

} // namespace velmoro::test
