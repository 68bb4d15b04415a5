// Compiled with the project's flags (assertions and sanitizers included), so
// every program keeps the checks it had with a copy in each file.
#include <string>

template class std::basic_string<char>;
