// Conditions as people write them: a computed value compared with a constant, and negative literals
// (which the compiler writes as a negation), a million steps.
host Print(v);
func Count(n) {
    var i, a, b, c, x;
    i = 0; a = 0; b = 0; c = 0; x = 2;
    while (i < n) {
        if (i % 3 == 0) a += 1;
        if (x * 2 - i % 5 == -1) b += 1;
        x = (x * 5 + i % 7 + 30) % 11 - 5;
        if (x < -2) c += 1;
        i += 1;
    }
    return a + b + c;
}
func _Main() { Print(Count(1000000)); }
