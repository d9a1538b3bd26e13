// Recursive calls: fib(27) and fib(32).
host Print(v);
func Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }
func _Main() { Print(Fib(27)); Print(Fib(32)); }
