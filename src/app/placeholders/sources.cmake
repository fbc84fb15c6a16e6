# The placeholders feature of the desktop program.
list(APPEND app_sources
  placeholders/PlaceholderFrame.cpp
  placeholders/PlaceholderFrame.h
)
