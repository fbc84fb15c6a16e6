# The users feature of the desktop program: the employee list, the dialog that edits one employee
# and the small prompts (one-line input, Yes/No question) they use.
list(APPEND app_sources
  users/SetUserForm.cpp
  users/SetUserForm.h
  users/TfraUsers.ui
  users/TfrmInputBox.ui
  users/TfrmSetUser.ui
  users/UserPrompts.cpp
  users/UserPrompts.h
  users/UsersFrame.cpp
  users/UsersFrame.h
)
