// std::string's members are compiled once, in extern_string.cpp, instead of
// in every file that uses them: libstdc++ leaves them to every C++20 file,
// since its own compiled copy lacks the C++20 members.
#pragma once

#include <string>

extern template class std::basic_string<char>;
