#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace quorvel::testing {

// Makes a folder's entries impossible to add or remove while it lives: an immutable folder for
// the superuser (whom permissions do not stop), a read-only one otherwise. False when the file
// system offers neither; the test then cannot make the failure happen.
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path folder) : folder_(std::move(folder)) { locked_ = set(true); }
    ~LockedFolder() {
        if (locked_) set(false);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    explicit operator bool() const { return locked_; }

private:
    bool set(bool locked) {
        namespace fs = std::filesystem;
        if (geteuid() != 0) {
            std::error_code error;
            fs::permissions(folder_,
                            locked ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all,
                            error);
            return !error;
        }
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path folder_;
    bool locked_ = false;
};

}  // namespace quorvel::testing
