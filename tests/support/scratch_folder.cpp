/*
 * Ties a temporary folder's life to an object, creating it in the constructor and removing it in
 * the destructor unless kept.
 */
#include "scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

scratch_folder::scratch_folder(const std::string &prefix) : folder("/tmp/" + prefix + "-XXXXXX")
{
    // mkdtemp replaces the Xs inside `folder` itself, so path() gives the real name.
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("cannot make a scratch folder: " + std::string(strerror(errno)));
}

scratch_folder::~scratch_folder()
{
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!kept)
        std::filesystem::remove_all(folder, ignored);
}
