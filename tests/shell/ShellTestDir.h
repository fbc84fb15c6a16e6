// A temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class TTestDir {
public:
    TTestDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tallywise-shell-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TTestDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TTestDir(const TTestDir &) = delete;
    TTestDir &operator=(const TTestDir &) = delete;

    const std::filesystem::path &Path() const { return m_path; }
    std::string File(const std::string &name) const { return (m_path / name).string(); }

    void Write(const std::string &name, const std::string &text) const
    {
        std::ofstream out(File(name), std::ios::binary);
        out << text;
    }
    std::string Read(const std::string &name) const
    {
        std::ifstream in(File(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path m_path;
};
