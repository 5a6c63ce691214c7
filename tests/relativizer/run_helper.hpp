// Runs inlayer in-process on a temporary file and collects the console
// text, the exit status and the file's bytes afterwards.
#pragma once

#include <string>
#include <vector>

#include "../conlib/capture.hpp"
#include "../filelib/temp_dir.hpp"
#include "program.hpp"
#include "stop.hpp"

struct RunResult {
    int status = -1;
    std::string text;
    std::string file;
    std::string path; // where the file was, as the messages name it
};

// "FILE" in args stands for the temporary file's path.
inline RunResult run_inlayer_on(const std::string& content, const std::vector<std::string>& args)
{
    TempDir dir;
    const std::string path = dir.write("in.pcl", content);
    inlayer::Params params;
    params.words.clear(); // args[0] is the program name
    for (const std::string& a : args)
        params.words.push_back(a == "FILE" ? path : a);
    Capture cap;
    RunResult r;
    try {
        r.status = inlayer::run_inlayer(cap.con, std::move(params));
    } catch (const inlayer::Stop& stop) {
        r.status = stop.status();
    }
    r.text = cap.text();
    r.file = TempDir::read(path);
    r.path = path;
    return r;
}

inline std::string esc(const std::string& text)
{
    // "*t300R" -> ESC * t 3 0 0 R
    return "\x1b" + text;
}
