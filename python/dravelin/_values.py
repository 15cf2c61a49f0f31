"""The package's own value and error types."""


class Error(Exception):
    """A component, the library or a component's naming failed; the message is the runner's.
    details: the full text, with the handler chain the runner shows with --verbose."""

    details = None


class Missing:
    """A missing value that carries a text telling which kind of missing it is (".A")."""

    __slots__ = ("text",)

    def __init__(self, text):
        self.text = str(text)

    def __eq__(self, other):
        return isinstance(other, Missing) and other.text == self.text

    def __hash__(self):
        return hash(("dravelin.Missing", self.text))

    def __bool__(self):
        return False

    def __repr__(self):
        return "dravelin.Missing(%r)" % self.text

    def __reduce__(self):
        return (Missing, (self.text,))
