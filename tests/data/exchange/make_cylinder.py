# Writes cylinder.off: an eight-sided cylinder, two octagon caps and eight
# quad sides (16 points), the source of cylinder_assimp.obj.
import math

n = 8
points = [(round(math.cos(2 * math.pi * i / n), 6), round(math.sin(2 * math.pi * i / n), 6), z)
          for z in (0.0, 1.0) for i in range(n)]
faces = [list(reversed(range(n))), [n + i for i in range(n)]]
faces += [[i, (i + 1) % n, n + (i + 1) % n, n + i] for i in range(n)]
with open("cylinder.off", "w") as f:
    f.write("OFF\n%d %d 0\n" % (len(points), len(faces)))
    for p in points:
        f.write("%g %g %g\n" % p)
    for face in faces:
        f.write("%d %s\n" % (len(face), " ".join(map(str, face))))
