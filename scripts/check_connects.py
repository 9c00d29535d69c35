#!/usr/bin/env python3
"""Lists every connect() whose functor has no context object: such a connection lives as long as
its sender and calls the functor after whatever it captured is gone. Qt 6.7 and later refuse it
at compile time under QT_NO_CONTEXTLESS_CONNECT; this finds it on older Qt too.
Usage: check_connects.py FOLDER...; exit code 1 when one is found."""
import os, re, sys
def args_of(s,i):
    # s[i]=='(' ; split top-level args until matching ')'
    depth=0; args=[]; cur=''; j=i
    while j < len(s):
        c=s[j]
        if c in '([{':
            depth+=1
            if depth>1: cur+=c
        elif c in ')]}':
            depth-=1
            if depth==0: args.append(cur.strip()); return args
            cur+=c
        elif c==',' and depth==1:
            args.append(cur.strip()); cur=''
        elif c=='"':
            k=j+1
            while s[k]!='"':
                k+= 2 if s[k]=='\\' else 1
            cur+=s[j:k+1]; j=k
        else: cur+=c
        j+=1
    return args
found = []
for root in sys.argv[1:]:
    for d,_,fs in os.walk(root):
        for f in fs:
            if not f.endswith(('.cpp','.h')): continue
            p=os.path.join(d,f); s=open(p,encoding='utf-8').read()
            for m in re.finditer(r'\bconnect\(',s):
                a=args_of(s,m.end()-1)
                if len(a)==3 and a[1].startswith('&') and not a[2].startswith('&') or (len(a)==3 and a[2].startswith('[')):
                    print(f"{p}:{s.count(chr(10),0,m.start())+1}: connect without a context object")
                    found.append(p)
sys.exit(1 if found else 0)
