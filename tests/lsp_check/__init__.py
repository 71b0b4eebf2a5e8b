"""vozavav-check --lsp driven over pipes, as an editor drives it.

Each case starts a server, speaks the Language Server Protocol to it and
checks what comes back: the lifecycle, bad input that the server must
survive, document sync, diagnostics against the SARIF log and the text form
of the same bytes, positions in UTF-16 and UTF-8, quick fixes, fixing all
against --fix, hover, the outline and settings.

Usage: python3 -m lsp_check CHECKER EXAMPLES   (from tests/)
Exit status 0 when every case passes, 1 otherwise.
"""
