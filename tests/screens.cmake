# The main view, header bar and showing screen.
orvelle_test(screens_test SOURCES src/gui/screens_test.cpp DEPS orvelle_gui LABELS screens)
