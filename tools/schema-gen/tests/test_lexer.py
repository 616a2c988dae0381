import unittest

from schema.lexer import LexError, Token, tokenize


class TokenizeTest(unittest.TestCase):
    def test_splits_words_and_drops_comments(self):
        self.assertEqual(
            tokenize("  attr name 16 string   # a comment"),
            [Token("attr"), Token("name"), Token("16"), Token("string")],
        )
        self.assertEqual(tokenize("# only a comment"), [])
        self.assertEqual(tokenize(""), [])

    def test_quoted_text_keeps_spaces_hashes_and_escapes(self):
        cases = [
            ('default=""', Token("default=", "")),
            ('default="a # b"', Token("default=", "a # b")),
            (r'default="say \"hi\" \\ bye"', Token("default=", 'say "hi" \\ bye')),
            ('engine=handwritten:"x/Y.h"', Token("engine=handwritten:", "x/Y.h")),
        ]
        for text, token in cases:
            with self.subTest(text=text):
                self.assertEqual(tokenize(text + "  # trailing"), [token])

    def test_bad_quoting_is_refused(self):
        cases = {
            'default="open': "unterminated",
            r'default="a\n"': "unknown escape",
            'default="a"b': "must end its token",
        }
        for text, message in cases.items():
            with self.subTest(text=text):
                with self.assertRaisesRegex(LexError, message):
                    tokenize(text)


if __name__ == "__main__":
    unittest.main()
