"""The progress line's percentage, shared by the Python test suites."""


def percent(position, length):
    """The share of the scan text before `position` as the program prints it: the quotient of
    doubles times 100, rounded half away from zero."""
    value = position / length * 100.0
    whole = int(value)
    return whole + 1 if value - whole >= 0.5 else whole
