	Func _Main
	{
		Var s
		Mov s, "a"
	loop:
		Concat s, s
		Jmp loop
	}
