# The viewer feature of the desktop program.
list(APPEND app_sources
)
