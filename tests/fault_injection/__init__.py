"""Fault injection for the converter: see __main__.py."""
