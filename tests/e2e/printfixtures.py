"""The printing tests' old name for what fixtures holds; kept while tests
still import it from here."""

from fixtures import (CRLF, FAILED, FF, MARGIN, PRINTER_SETTINGS, SHEET_NAMES,  # noqa: F401
                      SMALL_LINES, TITLES, DataDir, PrintAssertions, big_sheet_text,
                      instructions_printout, print_env, run_print, sample_dir, sheet_printout,
                      text_lines, thornkeeper, tksheet)
