// A folder of one test's own under /tmp, gone with everything in it when the
// test is done with it: passed, failed an assertion or thrown out of.
#pragma once

#include <string>

class scratch_folder {
public:
    // A fresh folder named PREFIX-XXXXXX; std::runtime_error if none can be made.
    explicit scratch_folder(const std::string &prefix);
    ~scratch_folder();
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;

    const std::string &path() const { return folder; }
    // Left in place for reading afterwards (a desktop's logs, say).
    void keep() { kept = true; }

private:
    std::string folder;
    bool kept = false;
};
