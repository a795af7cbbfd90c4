#pragma once

// A numeric locale whose decimal separator is "," and thousands separator ".", built in a
// temporary folder with localedef so that no test depends on the locales the machine has.
// Available() is false where localedef is missing; the tests that need it skip then.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// glibc's newlocale keeps the parsed LOCPATH list and never frees it; this hides that one
// library leak from LeakSanitizer while a test opens the locale by name.
class VxTestIgnoreLocaleLeak
{
public:
    VxTestIgnoreLocaleLeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~VxTestIgnoreLocaleLeak()
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
    VxTestIgnoreLocaleLeak(const VxTestIgnoreLocaleLeak&) = delete;
    VxTestIgnoreLocaleLeak& operator=(const VxTestIgnoreLocaleLeak&) = delete;
};

class VxTestCommaLocale
{
public:
    static constexpr const char* kName = "xx_COMMA.UTF-8";

    VxTestCommaLocale()
    {
        char pattern[] = "/tmp/vx-comma-locale-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_folder = pattern;
        const std::string source = m_folder + "/comma.src";
        {
            std::ofstream out(source);
            out << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                   "END LC_NUMERIC\n";
            // The C++ library loads every category of a named locale.
            for (const char* category :
                 {"LC_CTYPE", "LC_COLLATE", "LC_TIME", "LC_MONETARY", "LC_MESSAGES"})
                out << category << "\ncopy \"POSIX\"\nEND " << category << "\n";
        }
        // -c: the minor categories are missing on purpose; localedef warns and writes anyway.
        const std::string command = "localedef -c -i '" + source + "' -f UTF-8 '" + m_folder + "/" +
                                    kName + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        if (!std::filesystem::exists(m_folder + "/" + kName + "/LC_NUMERIC"))
            return;
        const char* previous = std::getenv("LOCPATH");
        m_hadLocPath = previous != nullptr;
        if (previous)
            m_oldLocPath = previous;
        setenv("LOCPATH", m_folder.c_str(), 1);
        m_available = true;
    }

    ~VxTestCommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        if (m_available) {
            if (m_hadLocPath)
                setenv("LOCPATH", m_oldLocPath.c_str(), 1);
            else
                unsetenv("LOCPATH");
        }
        if (!m_folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_folder, ec);
        }
    }

    bool Available() const { return m_available; }

private:
    std::string m_folder;
    std::string m_oldLocPath;
    bool m_hadLocPath = false;
    bool m_available = false;
};
