#!/usr/bin/env python3
"""Input validator of a contest tool for the test cases subseqgen writes:
reads one case on standard input and ends with status 42 when it is exactly
such a case, 43 (and one line on standard error saying why) when it is not:
  - three lines, each ended by CR LF, and nothing after the third;
  - line 1: two counts, decimal without leading zeros, one space between;
  - lines 2 and 3: as many items as the count of line 1 says, the first
    count for line 2, each item a decimal integer from -1000000 to 999999
    followed by one space, the last one too;
  - the shorter of the two lines (the kept items) a subsequence of the
    other (all items), whichever comes first.
Usage: validate.py < CASE
It reads the case in pieces, but holds the items of line 2 until line 3 is
checked against them: four bytes an item."""
import re
import sys
from array import array

ACCEPTED, REFUSED = 42, 43
LOWEST, HIGHEST = -1000000, 999999
PIECE = 1 << 20
COUNTS = re.compile(rb"(0|[1-9][0-9]{0,9}) (0|[1-9][0-9]{0,9})\r\n")
# Whole items, each followed by one space. An item longer than the longest
# in range (-1000000) is refused here, before it is read as a number.
ITEMS = re.compile(rb"(?:(?:0|-?[1-9][0-9]{0,6}) )*")
# Bytes kept from one piece for the next: at most an item without its space.
LONGEST_ITEM = 8


class Refused(Exception):
    """Why the case is no case of subseqgen."""


class Case:
    """The case on a byte stream, read a piece at a time."""

    def __init__(self, stream):
        self.stream = stream
        self.held = b""

    def counts(self):
        """The two counts of line 1; raises Refused when it is not two
        counts ended by CR LF."""
        while b"\n" not in self.held and len(self.held) < 32:
            piece = self.stream.read(PIECE)
            if not piece:
                break
            self.held += piece
        end = self.held.find(b"\n") + 1
        found = COUNTS.fullmatch(self.held[:end]) if end else None
        if not found:
            raise Refused(f"line 1 is not two counts ended by CR LF: {self.held[:32]!r}")
        self.held = self.held[end:]
        return int(found[1]), int(found[2])

    def items(self, line):
        """Yields the items of line LINE (2 or 3), an array at a time; raises
        Refused when the line is not items each followed by a space, each in
        range, ended by CR LF."""
        while True:
            end = self.held.find(b"\n")
            if end >= 0:
                whole, self.held = self.held[:end], self.held[end + 1 :]
                if not whole.endswith(b"\r"):
                    raise Refused(f"line {line} ends in LF alone, not CR LF")
                yield self.parse(whole[:-1], line)
                return
            cut = self.held.rfind(b" ") + 1
            yield self.parse(self.held[:cut], line)
            self.held = self.held[cut:]
            if len(self.held) > LONGEST_ITEM:
                raise Refused(f"line {line}: an item is not followed by a space: {self.held[:16]!r}")
            piece = self.stream.read(PIECE)
            if not piece:
                raise Refused(f"line {line} has no line end")
            self.held += piece

    @staticmethod
    def parse(text, line):
        """The items of TEXT, whole items each followed by a space."""
        if not ITEMS.fullmatch(text):
            raise Refused(f"line {line}: not items each followed by one space: {text[-16:]!r}")
        items = array("i", map(int, text.split()))
        if items and (min(items) < LOWEST or max(items) > HIGHEST):
            raise Refused(f"line {line}: an item outside {LOWEST}..{HIGHEST}")
        return items

    def at_end(self):
        """Whether nothing follows the third line."""
        return not self.held and not self.stream.read(1)


def check(case):
    """Checks the case; raises Refused at the first fault."""
    first_count, second_count = case.counts()
    first = array("i")
    for items in case.items(2):
        first.extend(items)
    if len(first) != first_count:
        raise Refused(f"line 2 holds {len(first)} items, line 1 says {first_count}")
    # Greedy: each kept item is matched by the first equal item after the
    # one the previous kept item matched.
    seen = 0
    matched = 0
    if first_count >= second_count:  # all items first, then the kept ones
        for items in case.items(3):
            for item in items:
                while matched < first_count and first[matched] != item:
                    matched += 1
                if matched == first_count:
                    raise Refused("line 3 is not a subsequence of line 2")
                matched += 1
            seen += len(items)
    else:  # the kept items first
        for items in case.items(3):
            for item in items:
                if matched < first_count and first[matched] == item:
                    matched += 1
            seen += len(items)
        if matched < first_count:
            raise Refused("line 2 is not a subsequence of line 3")
    if seen != second_count:
        raise Refused(f"line 3 holds {seen} items, line 1 says {second_count}")
    if not case.at_end():
        raise Refused("bytes after the third line")


def main():
    try:
        check(Case(sys.stdin.buffer))
    except Refused as why:
        print(why, file=sys.stderr)
        return REFUSED
    return ACCEPTED


if __name__ == "__main__":
    sys.exit(main())
