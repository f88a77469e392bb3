# The waiting screen and the preferences.
orvelle_test(waiting_test SOURCES src/gui/waiting_test.cpp src/gui/prefs_test.cpp DEPS orvelle_gui LABELS waiting)
