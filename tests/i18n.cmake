# Translations and language switching.
orvelle_test(i18n_test SOURCES src/i18n_test.cpp src/i18n_table_test.cpp src/i18n_key_scan.cpp DEPS orvelle_app
             LABELS i18n)
target_compile_definitions(i18n_test PRIVATE ORVELLE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
orvelle_test(i18n_gui_test SOURCES src/gui/language_test.cpp DEPS orvelle_gui LABELS i18n)
