// A scratch directory per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "../common/scratch.hpp"

class TempDir {
public:
    // Without the directory every name below would land in the working
    // directory: better no test at all (scratch::directory throws).
    TempDir() : path_(scratch::directory("filelib")) {}
    ~TempDir()
    {
        std::error_code ec;
        // Read-only files inside are removable on POSIX, where the directory
        // decides; Windows refuses to remove a read-only file.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
            if (!entry.is_symlink(ec))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }

    static std::string read(const std::string& path) { return scratch::read_file(path); }

private:
    std::filesystem::path path_;
};
