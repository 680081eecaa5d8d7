// Folder work by descriptor, never following a symbolic link: what a
// folder holds, moving an entry without replacing anything, removing a
// tree, and making received entries plain data.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace daxi::transfer {

// The entries of a folder, read before any is changed.
std::vector<std::string> entries(int folder_fd);

// Calls visit(path, is_folder) for every file and folder under folder_fd,
// a folder before what it holds; paths are relative to folder_fd. Anything
// else (links, devices) is not visited.
void walk(int folder_fd, const std::function<void(const std::string& path, bool is_folder)>& visit);

// Renames without replacing or following what is at the destination;
// false with errno EEXIST (or ENOTEMPTY) when the name is taken.
bool move_no_replace(int from_fd, const std::string& from, int to_fd, const std::string& to, bool is_folder);

// Removes name in folder_fd and, for a folder, all it holds; false when
// something stays.
bool remove_tree(int folder_fd, const std::string& name);

// Makes the folders on the way to path (relative to folder_fd), for the
// process alone; false on failure.
bool make_parents(int folder_fd, const std::string& path);

// Gives name, and everything under it when it is a folder, the modes of
// new data: files 0666 and folders 0777, less mask. No set-user-ID,
// set-group-ID, sticky or run bits are left.
void make_data(int folder_fd, const std::string& name, mode_t mask);

} // namespace daxi::transfer
