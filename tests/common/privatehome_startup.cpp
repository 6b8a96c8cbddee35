// Every test program gets per-user folders of its own before anything reads
// them: HOME and the XDG folders (settings, data, caches, state, runtime)
// point into one fresh folder (mode 0700) that goes when the program ends.
// Two test runs at once, or a test and the user's own session, then never
// share a settings file, a key file or a cache. Qt's test mode
// (QStandardPaths::setTestModeEnabled) moves paths to $HOME/.qttest, which is
// inside that folder too. It runs while the program's statics are made, so
// before main() and before Qt first looks a folder up.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

class PrivateHome
{
public:
    PrivateHome()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/verdanta-test-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "test: no private home folder could be made (errno %d); the test would "
                                 "share the user's folders and stops here\n", errno);
            std::_Exit(2);
        }
        root = pattern;
        owner = ::getpid();
        // The runtime folder must be 0700 and ours: mkdtemp's own is.
        const struct {
            const char *name;
            const char *sub;
        } folders[] = {{"HOME", ""},
                       {"XDG_CONFIG_HOME", "/.config"},
                       {"XDG_DATA_HOME", "/.local/share"},
                       {"XDG_CACHE_HOME", "/.cache"},
                       {"XDG_STATE_HOME", "/.local/state"},
                       {"XDG_RUNTIME_DIR", ""}};
        for (const auto &f : folders) {
            const std::string path = root + f.sub;
            std::error_code ignored;
            std::filesystem::create_directories(path, ignored);
            ::setenv(f.name, path.c_str(), 1);
        }
    }
    ~PrivateHome()
    {
        // A child that was forked and exits through the statics leaves the
        // folder to its parent.
        if (owner != ::getpid() || root.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

private:
    std::string root;
    pid_t owner = 0;
};

PrivateHome privateHome;

} // namespace
