// Conditions of several comparisons, as people write them: joined with && and || (each in parentheses,
// the comparisons and the joins being of one precedence) and negated with !, a loop's own condition
// among them, a million steps.
host Print(v);
func Count(n) {
    var i, a, b;
    i = 0; a = 0; b = 0;
    while ((i < n) && (a >= 0)) {
        if ((i % 3 == 0) || (i % 5 == 0)) a += 1;
        if ((i > 10) && (b < 1000)) b += 2;
        if (!(i & 1)) b -= 1;
        i += 1;
    }
    return a + b;
}
func _Main() { Print(Count(1000000)); }
