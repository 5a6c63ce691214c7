// The command line on Windows: the words of the UTF-16 command line, as
// CommandLineToArgvW splits and unquotes them ("C:\Pläne\plot 1.pcl" is
// one word), in UTF-8.
#include "command_line.hpp"

#include <memory>

#include <windows.h>

#include <shellapi.h>

#include "win32_text.hpp"

namespace inlayer {

CommandLine::CommandLine(int argc, char** argv) : argc_(argc), argv_(argv)
{
    int count = 0;
    const auto free_words = [](wchar_t** words) { LocalFree(words); };
    const std::unique_ptr<wchar_t*[], decltype(free_words)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                 free_words);
    if (!wide)
        return; // main's own words, the best there is
    for (int i = 0; i < count; ++i)
        words_.push_back(win32::narrow(wide[i]));
    for (const std::string& word : words_)
        pointers_.push_back(word.c_str());
    pointers_.push_back(nullptr);
    argc_ = count;
    argv_ = pointers_.data();
}

} // namespace inlayer
