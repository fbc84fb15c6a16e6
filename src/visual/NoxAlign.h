// Where a control places itself in its parent. None and Client fill the parent's client area; the
// others dock to that side with the control's own height (or width) and the parent's full width
// (or height). Plain C++, so the geometry rules that use it are testable without widgets.
#pragma once

enum class TNoxAlign { None, Client, Top, Bottom, Left, Right };
