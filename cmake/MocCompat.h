// Read by moc only (see cmake/Tallywise.cmake). moc before Qt 6.5.3 cannot expand libstdc++'s
// _GLIBCXX_VISIBILITY, which C++20 headers such as <compare> and <concepts> use; an empty
// definition lets it read past them.
#ifndef _GLIBCXX_VISIBILITY
#define _GLIBCXX_VISIBILITY(V)
#endif
