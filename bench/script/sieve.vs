// A sieve of primes below 3000, two hundred times.
host Print(v);
var flags[3000];
func Sieve() {
    var i, j, count;
    i = 0;
    while (i < 3000) { flags[i] = 1; i += 1; }
    count = 0;
    i = 2;
    while (i < 3000) {
        if (flags[i]) {
            count += 1;
            j = i + i;
            while (j < 3000) { flags[j] = 0; j += i; }
        }
        i += 1;
    }
    return count;
}
func _Main() {
    var k, c;
    k = 0;
    while (k < 200) { c = Sieve(); k += 1; }
    Print(c);
}
